// Running the real program in a child process as a user on a console without any window
// system runs it.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

struct ProgramRun {
    int exitCode = -1;  // -1: it did not end by itself within the time
    QByteArray out;
    QString err;
};

inline ProgramRun runProgram(const QString& exe, const QStringList& args, const QString& folder,
                             int timeoutMs = 120000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(v));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(exe, args);
    ProgramRun r;
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

}  // namespace testsupport
