/*
 * Runs xdg-open on a file and turns its failures into messages for the user. The opener is looked
 * up first; then a QProcess starts it, with restoreDefaultSignals run in the child, and two
 * handlers wait for the outcome: one for a program that did not start, one for its exit code,
 * which openerFailure puts into words. Each handler also disposes of the process object.
 */
#include "core/ui/ChildProcess.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>

void restoreDefaultSignals()
{
#ifdef Q_OS_UNIX
    struct sigaction deflt { };
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    sigset_t unblock;
    // Collects just the signals reset below: SIG_UNBLOCK takes these two out of the inherited mask
    // and leaves its other bits alone.
    sigemptyset(&unblock);
    for (int signal : {SIGXFSZ, SIGPIPE}) {
        ::sigaction(signal, &deflt, nullptr);
        sigaddset(&unblock, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
#endif
}

namespace {

// xdg-open's documented exit codes.
QString openerFailure(int code, const QString& said)
{
    QString reason;
    switch (code) {
    case 2:
        reason = QStringLiteral("ファイルが見つかりません。");
        break;
    case 3:
        reason = QStringLiteral("開くためのブラウザが見つかりません。");
        break;
    default:
        reason = QStringLiteral("xdg-open が終了コード %1 で終わりました。").arg(code);
        break;
    }
    if (!said.isEmpty())
        reason += u'\n' + said;
    return reason;
}

}  // namespace

void openInBrowser(const QString& file, QObject* context,
                   const std::function<void(const QString&)>& failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        failed(QStringLiteral("xdg-open が見つかりません (xdg-utils をインストールしてください)。"));
        return;
    }
    // Owned by the application, not the window: the browser may outlive the result window.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setChildProcessModifier(&restoreDefaultSignals);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    // Becomes null when context is destroyed, so a late failure is dropped instead of calling into
    // a window that is gone.
    QPointer<QObject> guard(context);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, guard, failed](QProcess::ProcessError error) {
                         // A process that did not start never emits finished, so it is deleted
                         // here. Other errors, such as a crash, are followed by finished, whose
                         // handler does the deleting.
                         if (error == QProcess::FailedToStart) {
                             if (guard)
                                 failed(process->errorString());
                             process->deleteLater();
                         }
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, guard, failed](int code, QProcess::ExitStatus status) {
                         const QString said =
                             QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                         if (guard && status == QProcess::NormalExit && code != 0)
                             failed(openerFailure(code, said));
                         process->deleteLater();
                     });
    process->start(opener, {file});
}
