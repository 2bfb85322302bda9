#include "gui/main/Application.h"

#include "core/ui/Settings.h"

#include "core/transform/BatchCommandLine.h"
#include "core/ui/CommandLine.h"
#include "core/xml/XmlDocument.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/TerminationSignals.h"
#include "gui/main/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

static void initIconResource()
{
    // The icon's resource lives in a static library, so it is registered explicitly.
    Q_INIT_RESOURCE(tolvane);
}

void setUpApplication(QApplication& app)
{
    QtDialogService::installAsDefault();
    initIconResource();
    QIcon icon;
    for (int n : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tolvane-%1.png").arg(n), QSize(n, n));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvane"));
    // Qt's own texts (standard buttons, file dialogs) in Japanese, like the rest of the program.
    auto* qt = new QTranslator(&app);
    if (qt->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationDisplayName(QString());
    xml::initEngine();
    // Folders the user trusts for the external DTDs and entities of the documents to transform.
    xml::setTrustedFolders(appSettings().value(QStringLiteral("trustedFolders")).toStringList());
    ignoreFileSizeSignal();
}

namespace {

// Answers every question with Cancel, so that a check of the installation never waits.
class NoDialogs : public DialogService {
public:
    void information(QObject*, const QString&, const QString&) override { }
    bool okCancel(QObject*, const QString&, const QString&) override { return false; }
    void warning(QObject*, const QString&, const QString&) override { }
    QString inputBox(QObject*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
    FileDialogResult fileDialog(const FileDialogRequest&) override { return {}; }
};

}  // namespace

int runTolvane(int argc, char** argv)
{
    int exitCode = 0;
    if (transform::answeredWithoutWindow(argc, argv, exitCode))
        return exitCode;
    return runWindow(argc, argv);
}

int runWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt has taken its own options (-platform and the like) off the line by now.
    const CommandLine cl = parseCommandLine(QCoreApplication::arguments());
    if (cl.action != CommandLine::Action::Run) {
        std::fputs(cl.output.toLocal8Bit().constData(),
                   cl.action == CommandLine::Action::Error ? stderr : stdout);
        return cl.exitCode;
    }
    setUpApplication(app);
    const bool selfTest = cl.selfTest;
    NoDialogs noDialogs;
    if (selfTest)
        setDialogService(&noDialogs);
    const QString startFolder = QDir::currentPath();
    frmMain w;
    if (!w.initialize())
        return selfTest ? 1 : 0;
    if (selfTest) {
        // Checks an installation: the dictionary and the template are found beside the
        // executable.
        const int keywords = w.keywordCount();
        const bool hasTemplate =
            QFileInfo(w.programFolder() + QStringLiteral("/template.xml")).isFile();
        std::printf("program folder: %s\nkeywords: %d\ntemplate: %s\n",
                    qPrintable(w.programFolder()), keywords, hasTemplate ? "found" : "missing");
        return keywords > 0 && hasTemplate ? 0 : 1;
    }
    w.show();
    // From here on a termination signal keeps the unsaved texts for the next start, also
    // while the start-up question waits.
    watchTerminationSignals(&w, [&w](int signal) { w.quitKeepingTexts(128 + signal); });
    // The program folder is the current folder by now: names are taken as they were given,
    // relative to the folder the program was started in.
    QStringList files = cl.files;
    for (QString& f : files)
        f = QDir(startFolder).absoluteFilePath(f);
    w.openFiles(files);
    // After the files: what a restore puts in the panes is the only copy, a named file is not.
    w.offerRecovery();
    // A signal while a start-up question waited ended only that question's event loop: the
    // main loop has not run yet, and would run on as if nothing had come.
    if (w.quitRequested())
        return w.quitExitCode();
    return app.exec();
}
