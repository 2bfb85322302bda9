#include "core/transform/BatchCommandLine.h"

#include <QCoreApplication>

#include <csignal>

#ifdef TOLVANE_WINDOW_MODULE
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>
#else
#include "gui/main/Application.h"
#endif

namespace {

#ifdef TOLVANE_WINDOW_MODULE
// The window comes from a module beside the executable, so that a run without one loads
// neither Qt's widgets nor the editor component: loading them takes longer than the whole
// transformation of a small file.
int runWindow(int argc, char** argv)
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    QLibrary module(QFileInfo(self).absolutePath() + QStringLiteral("/tolvane_window.so"));
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(module.resolve("tolvaneRunWindow"));
    if (!entry) {
        std::fprintf(stderr, "tolvane: %s\n", qPrintable(module.errorString()));
        return 1;
    }
    return entry(argc, argv);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    // First, before any library writes a file (a graphics driver's shader cache, a batch
    // output): beyond the file-size limit a write fails with its error instead of ending us.
    std::signal(SIGXFSZ, SIG_IGN);
    int exitCode = 0;
    if (transform::answeredWithoutWindow(argc, argv, exitCode))
        return exitCode;
    return runWindow(argc, argv);
}
