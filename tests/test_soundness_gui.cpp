// The main window as a user meets it from outside: keys with Alt or Ctrl, the splitter's
// pointer, the file questions and where they start, the command line, and documents nested as
// deep as the engine allows and deeper.
#include "FileTestSupport.h"
#include "MainWindowTest.h"
#include "core/files/FileChooser.h"
#include "core/ui/CommandLine.h"
#include "frmMainTestAccess.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/panes/TextPane.h"

#include <QtTest>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

// Qt Test keeps column values as QVariant, so both types must be declared as metatypes, at global
// scope and ahead of the tables that use them.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)
Q_DECLARE_METATYPE(CommandLine::Action)

class TestSoundnessGui : public MainWindowTest {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, not just each test function, so every
    // row works on a window opened for it.
    void init() { openMainWindow(); }
    void cleanup() { closeMainWindow(); }

    void splitterPointer();
    void modifiedKeysDoNotType_data();
    void modifiedKeysDoNotType();
    void openDialogsTakeAnyName();
    void realOpenDialogReturnsMissingName();
    void stylesheetFilterListsXslt();
    void dialogStartFolder_data();
    void dialogStartFolder();
    void realDialogStartFolder_data();
    void realDialogStartFolder();
    void commandLine_data();
    void commandLine();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void deepDocuments_data();
    void deepDocuments();
};

namespace {

// The deepest nesting the engine accepts.
constexpr int kAcceptedDepth = 1025;

// Passed through the test table as an int and turned back in deepDocuments().
enum DeepCommand { CtrlGXml, CtrlGXsl, OpenXml, OpenXsl, SaveXml, SaveXsl };

// The outermost element is level one, so nested(2) is two elements around a single y. The number
// of opening tags equals depth, which deepDocuments() counts on.
QString nested(int depth)
{
    return QStringLiteral("<e>").repeated(depth) + QStringLiteral("y")
        + QStringLiteral("</e>").repeated(depth);
}

// As deep as depth, its root and the template taking two levels.
QString deepStylesheet(int depth)
{
    // For 1025 levels this puts 1023 e elements inside the template. depth must be at least 2.
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "<xsl:template match=\"/\">%1</xsl:template></xsl:stylesheet>")
        .arg(nested(depth - 2));
}

}  // namespace

void TestSoundnessGui::splitterPointer()
{
    QCOMPARE(controls(*m_w).imgSplitter->cursor().shape(), Qt::SizeHorCursor);
}

void TestSoundnessGui::modifiedKeysDoNotType_data()
{
    // The column types must match exactly what the rows stream in, hence the int casts of the keys
    // below.
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<bool>("types");  // plain keys and AltGr must still type

    // Typed as flags, not as the single enum value, because the column holds
    // Qt::KeyboardModifiers.
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    QTest::newRow("Alt+F") << int(Qt::Key_F) << alt << false;
    QTest::newRow("Alt+T") << int(Qt::Key_T) << alt << false;
    QTest::newRow("Alt+X") << int(Qt::Key_X) << alt << false;
    QTest::newRow("Alt+Shift+X") << int(Qt::Key_X) << (alt | Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << ctrl << false;
    QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl << false;
    QTest::newRow("plain f") << int(Qt::Key_F) << Qt::KeyboardModifiers() << true;
    // AltGr can arrive as Ctrl and Alt together, and many layouts need it for ordinary characters.
    // So the pair must type although each of the two alone must not.
    QTest::newRow("Ctrl+Alt (AltGr) q") << int(Qt::Key_Q) << (alt | ctrl) << true;
}

void TestSoundnessGui::modifiedKeysDoNotType()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(bool, types);

    for (TextPane* pane : {controls(*m_w).txtXML, controls(*m_w).txtXSL}) {
        pane->setText(QStringLiteral("<a/>"));
        // Cleared after setText, so that a flag found set below can only come from the key press.
        m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
        pane->setFocus();
        // Focus may arrive some events later, and the key is meant for a pane that has it.
        QTRY_VERIFY(pane->hasFocus());
        QTest::keyClick(pane, Qt::Key(key), mods);
        // Text and changed flag must agree: a key that types alters both, one that does not leaves
        // both alone.
        QCOMPARE(pane->text() != QStringLiteral("<a/>"), types);
        QCOMPARE(m_w->mblnXMLChanged || m_w->mblnXSLChanged, types);
    }
    // The rows that type leave a flag set; it is cleared before cleanup closes the window.
    m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
}

// No flag asks the dialog to insist on an existing file: the load reports a missing one.
void TestSoundnessGui::openDialogsTakeAnyName()
{
    // Kind 2 is the stylesheet question, as stylesheetFilterListsXslt() shows by its filter.
    for (int kind : {1, 2}) {
        // The answer has to be queued before the question is asked.
        m_dialogs->answerFile(m_dir->filePath(QStringLiteral("missing.xml")));
        files::ChooseFile(kind, m_w.get(), m_w->programFolder());
    }
    for (const auto& call : m_dialogs->calls)
        QVERIFY(!call.request.mustExist);
    // Forgets the two questions above, so that the list holds only what the menu command asks and
    // reports.
    m_dialogs->calls.clear();

    // The name is accepted by the dialog although no such file exists; the failure comes from the
    // load, as one information message.
    m_dialogs->answerFile(m_dir->filePath(QStringLiteral("missing.xml")));
    m_dialogs->expectInformation();
    m_w->mnuXMLOpen_Click();
    QVERIFY(m_dialogs->calls.back().text.startsWith(QStringLiteral("ファイルの読み込みに失敗しました。")));
}

void TestSoundnessGui::realOpenDialogReturnsMissingName()
{
    QtDialogService real;
    // The test looks for child widgets, which only Qt's own dialog has; a native one could not be
    // driven this way.
    QtDialogService::setUseNativeFileDialogs(false);
    const QString missing = m_dir->filePath(QStringLiteral("まだない.xml"));
    // fileDialog() below blocks until the dialog closes, so the user's part is queued first and
    // runs inside the dialog's event loop. The locals captured by reference live until that call
    // returns.
    QTimer::singleShot(0, [&] {
        QFileDialog* dlg = nullptr;
        // The assignment is part of the condition, so the lookup is repeated until the dialog is
        // up.
        QTRY_VERIFY((dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(dlg));
        // The object name Qt gives the name field of its own file dialog.
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(missing);
        QTest::keyClick(edit, Qt::Key_Return);
        // Still open means refused: close it so that the test ends.
        QTimer::singleShot(500, dlg, &QDialog::reject);
    });
    FileDialogRequest r;
    r.kind = FileDialogRequest::Kind::Open;
    r.directory = m_dir->path();
    r.filters = QStringList {QStringLiteral("XML ﾌｧｲﾙ (*.XML *.xml)")};
    const FileDialogResult got = real.fileDialog(r);
    // A dialog that refused the name is closed by the timer and does not come back as accepted, so
    // this line tells the two apart.
    QCOMPARE(got.status, FileDialogResult::Status::Accepted);
    QCOMPARE(got.files, QStringList {missing});
}

void TestSoundnessGui::stylesheetFilterListsXslt()
{
    // Cancelling is enough, because the request is recorded whatever the answer.
    m_dialogs->answerFileCancel();
    files::ChooseFile(2, m_w.get(), m_w->programFolder());
    // Both cases of each extension are listed, since name filters can be case-sensitive.
    QCOMPARE(m_dialogs->calls.back().request.filters,
             QStringList {QStringLiteral("XSL ﾌｧｲﾙ (*.XSL *.xsl *.XSLT *.xslt)")});
}

// The order of choice: a writable program folder wins even when a file was used, then comes the
// folder of the last file, and the home folder only when there is none.
void TestSoundnessGui::dialogStartFolder_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("lastFile");
    QTest::addColumn<QString>("expected");

    QTest::newRow("own copy of the program") << true << "/home/u/doc/a.xml" << "/opt/t";
    QTest::newRow("installed, a file used") << false << "/home/u/doc/a.xml" << "/home/u/doc";
    QTest::newRow("installed, nothing used yet") << false << "" << "/home/u";
}

void TestSoundnessGui::dialogStartFolder()
{
    QFETCH(bool, writable);
    QFETCH(QString, lastFile);
    QFETCH(QString, expected);
    QCOMPARE(files::dialogStartFolder(QStringLiteral("/opt/t"), writable, lastFile,
                                      QStringLiteral("/home/u")),
             expected);
}

void TestSoundnessGui::realDialogStartFolder_data()
{
    QTest::addColumn<bool>("writable");  // the program folder, for the user running the program
    QTest::addColumn<bool>("fileOpened");
    // A word instead of a path, because the real folders are made under a temporary directory
    // during the test.
    QTest::addColumn<QString>("expected");  // "program", "docs" or "home"

    QTest::newRow("own copy of the program, a file opened") << true << true << "program";
    QTest::newRow("installed, a file opened") << false << true << "docs";
    QTest::newRow("installed, nothing opened yet") << false << false << "home";
}

// The whole way, through the real Qt file dialog, as a user who may not write the program
// folder. Root may write every folder, so as root the program runs as "nobody".
void TestSoundnessGui::realDialogStartFolder()
{
#ifdef _WIN32
    QSKIP("POSIX users and permissions");
#else
    QFETCH(bool, writable);
    QFETCH(bool, fileOpened);
    QFETCH(QString, expected);
    // Permission bits do not hold root back, so root needs another way to get a folder closed to
    // the program.
    const bool root = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (root && setpriv.isEmpty())
        QSKIP("running as root without setpriv: no user to whom a folder can be closed");

    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString base = top.path();
    const QString program = base + QStringLiteral("/program");
    const QString docs = base + QStringLiteral("/docs");
    const QString home = base + QStringLiteral("/home");
    for (const QString& folder : {program, docs, home})
        QVERIFY(QDir().mkpath(folder));
    // Copied while the folder can still be written; its permissions are narrowed further down.
    for (const char* f : {"xsldic.xml", "template.xml"})
        QVERIFY(QFile::copy(testsupport::dataFile(f), program + QLatin1Char('/') + QLatin1String(f)));
    const QString opened = docs + QStringLiteral("/a.xml");
    QVERIFY(testsupport::writeBytes(opened, "<a/>"));

    const auto encoded = [](const QString& p) { return QFile::encodeName(p); };
    // QTemporaryDir makes its folder for the owner alone. Without this, a child running as another
    // user could not even reach the folders inside.
    QVERIFY(::chmod(encoded(base).constData(), 0755) == 0);
    // Readable for everyone, whatever the umask or the mode of the copied originals.
    for (const QString& p : {program + QStringLiteral("/xsldic.xml"),
                             program + QStringLiteral("/template.xml"), opened})
        QVERIFY(::chmod(encoded(p).constData(), 0644) == 0);
    if (root) {
        // The usual number of the user and group that setpriv is given by name below; the two have
        // to mean the same account.
        const uid_t nobody = 65534;
        // The child's settings go below its home, so it must own that folder.
        QVERIFY(::chown(encoded(home).constData(), nobody, nobody) == 0);
        // Otherwise the folder stays root's, and that is what makes it closed to the child.
        if (writable)
            QVERIFY(::chown(encoded(program).constData(), nobody, nobody) == 0);
    } else if (!writable) {
        // An ordinary user owns the folder, so taking away the write bits closes it to the child
        // as well.
        QVERIFY(::chmod(encoded(program).constData(), 0555) == 0);
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home and the XDG folders all point into the temporary tree, so the tester's own settings,
    // such as a last used file, neither decide the result nor get changed.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    child.setProcessEnvironment(env);
    // The child takes the program folder first and then, if there is one, the file to open.
    QStringList args {program};
    if (fileOpened)
        args << opened;
    // setpriv changes user and group, drops the supplementary groups, which could still grant
    // access, and then runs the child with its arguments.
    if (root)
        child.start(setpriv, QStringList {QStringLiteral("--reuid=nobody"),
                                          QStringLiteral("--regid=nogroup"),
                                          QStringLiteral("--clear-groups"),
                                          QStringLiteral(DIALOGSTART_CHILD)}
                                 + args);
    else
        child.start(QStringLiteral(DIALOGSTART_CHILD), args);
    QVERIFY(child.waitForFinished(30000));
    ::chmod(encoded(program).constData(), 0755);
    // Checked before the output is read, so that a child that failed shows its own error text.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardError().constData());
    // trimmed() takes off the line end after the printed folder.
    const QString shown = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    const QString wanted = expected == QLatin1String("program") ? program
        : expected == QLatin1String("docs")                     ? docs
                                                                : home;
    QCOMPARE(shown, wanted);
#endif
}

void TestSoundnessGui::commandLine_data()
{
    // The first entry is the program's name, as in argv, and is not expected among the files.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("exitCode");

    using A = CommandLine::Action;
    QTest::newRow("files") << QStringList {"tolvane", "a.xml", "b.xsl"} << A::Run
                           << QStringList {"a.xml", "b.xsl"} << 0;
    QTest::newRow("-- ends the options")
        << QStringList {"tolvane", "--", "-notes.xml", "--help"} << A::Run
        << QStringList {"-notes.xml", "--help"} << 0;
    QTest::newRow("help") << QStringList {"tolvane", "--help"} << A::Help << QStringList {} << 0;
    QTest::newRow("version") << QStringList {"tolvane", "--version"} << A::Version
                             << QStringList {} << 0;
    // An error leaves the file list empty even though a good name follows, and asks for exit code
    // 2.
    QTest::newRow("unknown option") << QStringList {"tolvane", "--bogus", "a.xml"} << A::Error
                                    << QStringList {} << 2;
    QTest::newRow("name with a dash, no --") << QStringList {"tolvane", "-notes.xml"} << A::Error
                                             << QStringList {} << 2;
    // Letters of a help or version option inside a name are not options of their own.
    QTest::newRow("-dash.xml") << QStringList {"tolvane", "-dash.xml"} << A::Error
                               << QStringList {} << 2;
    // Short options are not bundled: this is neither -v nor -h but an error.
    QTest::newRow("-vh") << QStringList {"tolvane", "-vh"} << A::Error << QStringList {} << 2;
    // With ./ in front the name no longer starts with a dash, so it passes as a file without the
    // -- mark.
    QTest::newRow("./-dash.xml") << QStringList {"tolvane", "./-dash.xml"} << A::Run
                                 << QStringList {"./-dash.xml"} << 0;
    QTest::newRow("-- -dash.xml") << QStringList {"tolvane", "--", "-dash.xml"} << A::Run
                                  << QStringList {"-dash.xml"} << 0;
    QTest::newRow("-h") << QStringList {"tolvane", "-h"} << A::Help << QStringList {} << 0;
    QTest::newRow("-v") << QStringList {"tolvane", "-v"} << A::Version << QStringList {} << 0;
}

void TestSoundnessGui::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(CommandLine::Action, action);
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    const CommandLine cl = parseCommandLine(args);
    QCOMPARE(cl.action, action);
    QCOMPARE(cl.files, files);
    QCOMPARE(cl.exitCode, exitCode);
    // Only an error row has its message checked, and of that just the program name at the start.
    if (action == CommandLine::Action::Error)
        QVERIFY(cl.output.startsWith(QStringLiteral("tolvane: ")));
}

void TestSoundnessGui::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    // A piece that has to occur somewhere in the output, not the whole of it.
    QTest::addColumn<QString>("printed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStderr");

    QTest::newRow("--help") << QStringList {"--help"} << "--self-test" << 0 << false;
    QTest::newRow("--version") << QStringList {"--version"} << "tolvane " << 0 << false;
    // An error names the argument it refused, on stderr; the rows above print to stdout.
    QTest::newRow("unknown option") << QStringList {"--bogus"} << "bogus" << 2 << true;
    QTest::newRow("-dash.xml") << QStringList {"-dash.xml"} << "dash.xml" << 2 << true;
}

void TestSoundnessGui::helpAndVersionNeedNoDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(QString, printed);
    QFETCH(int, exitCode);
    QFETCH(bool, onStderr);

    // A process of its own, because this test already runs inside an application with a window
    // system.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Help and version open no window system at all; the unknown option is found once Qt has
    // taken its own options, on a window system that needs no display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With neither a display nor a chosen platform left, a program that tried to open a window
    // system for help or version could not start.
    if (!onStderr)
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOLVANE_EXE), args);
    QVERIFY(p.waitForFinished(30000));
    // An exit code means something only after a normal exit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QString out =
        QString::fromLocal8Bit(onStderr ? p.readAllStandardError() : p.readAllStandardOutput());
    QVERIFY2(out.contains(printed), qPrintable(out));
}

void TestSoundnessGui::deepDocuments_data()
{
    // An int column, which spares DeepCommand a metatype declaration.
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("refusal");  // the message's start when refused
    QTest::addColumn<bool>("reasonShown");

    // One entry for each command; the loops below cross them with both depths, which makes twelve
    // rows.
    const struct {
        DeepCommand command;
        const char* name;
        const char* refusal;
        bool reasonShown;
    } commands[] = {
        {CtrlGXml, "Ctrl+G, XML", "XMLが読み込めません。", true},
        {CtrlGXsl, "Ctrl+G, stylesheet", "XSLが読み込めません。", true},
        {OpenXml, "opening XML", "ファイルの読み込みに失敗しました。", true},
        {OpenXsl, "opening a stylesheet", "ファイルの読み込みに失敗しました。", false},
        {SaveXml, "saving XML", "保存に失敗しました。XMLを確認してください。", true},
        {SaveXsl, "saving the stylesheet", "保存に失敗しました。XSLを確認してください。", true},
    };
    // The accepted rows carry the refusal text too, but deepDocuments() returns before it looks at
    // it.
    for (const auto& c : commands)
        for (int depth : {kAcceptedDepth, 100000})
            QTest::addRow("%s, %d levels", c.name, depth)
                << int(c.command) << depth << QString::fromUtf8(c.refusal) << c.reasonShown;
}

// Every command that parses, on the worker thread and on the main thread: the deepest
// accepted document goes through, a deeper one is refused with the reason, and nothing
// crashes.
void TestSoundnessGui::deepDocuments()
{
    QFETCH(int, command);
    QFETCH(int, depth);
    QFETCH(QString, refusal);
    QFETCH(bool, reasonShown);
    const bool xsl = command == CtrlGXsl || command == OpenXsl || command == SaveXsl;
    const QString text = xsl ? deepStylesheet(depth) : nested(depth);
    const bool accepted = depth <= kAcceptedDepth;
    // At 1025 levels that is 1025 for a document and 1023 for a stylesheet, whose root and
    // template are no e elements. A refused text must leave none in the pane it was opened into or
    // in the file it was saved to.
    const int elements = accepted ? (xsl ? depth - 2 : depth) : 0;  // <e> in what comes out
    const QString file = m_dir->filePath(QStringLiteral("deep.xml"));
    // Called before each command, since the message appears while the command runs. An accepted
    // document announces no message.
    const auto expectRefusal = [&] {
        if (!accepted)
            m_dialogs->expectInformation();
    };

    switch (DeepCommand(command)) {
    case CtrlGXml:
    case CtrlGXsl:
        // The deep text goes into one pane and a small one into the other, so only the side under
        // test can be refused.
        controls(*m_w).txtXML->setText(xsl ? QStringLiteral("<r/>") : text);
        controls(*m_w).txtXSL->setText(
            xsl ? text
                : QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                                 "xmlns:xsl=\"http://www.w3.org/1999/XSL/"
                                 "Transform\"><xsl:output method=\"text\"/>"
                                 "<xsl:template match=\"/\"><xsl:value-of "
                                 "select=\"count(//*)\"/></xsl:template>"
                                 "</xsl:stylesheet>"));
        expectRefusal();
        // The result is looked at right after this call, without waiting.
        controls(*m_w).mnuTranslate->trigger();
        if (accepted) {
            QVERIFY(m_w->existingResultWindow());
            // A deep stylesheet writes its nested elements out, so they are counted; a deep
            // document is counted by the stylesheet itself, which prints "1025".
            const QString result = m_w->existingResultWindow()->txtResult->text();
            QVERIFY2(xsl ? result.count(QLatin1String("<e>")) == elements
                         : result == QString::number(depth),
                     qPrintable(result.left(200)));
        }
        break;
    case OpenXml:
    case OpenXsl:
        QVERIFY(testsupport::writeBytes(file, text.toUtf8()));
        m_dialogs->answerFile(file);
        expectRefusal();
        if (xsl)
            m_w->mnuXSLOpen_Click(0);
        else
            m_w->mnuXMLOpen_Click();
        // After a refusal the pane must hold none of the file's elements.
        QCOMPARE((xsl ? controls(*m_w).txtXSL : controls(*m_w).txtXML)
                     ->text()
                     .count(QLatin1String("<e>")),
                 elements);
        break;
    case SaveXml:
    case SaveXsl:
        (xsl ? controls(*m_w).txtXSL : controls(*m_w).txtXML)->setText(text);
        if (xsl) {
            // With a path already set, saving needs no file question, so no answer is queued here,
            // unlike for the XML below.
            m_w->mstrXSLPath = file;
            expectRefusal();
            m_w->mnuXSLSave_Click(0);
        } else {
            if (accepted)  // a text that does not parse is refused before any dialog
                m_dialogs->answerFile(file);
            expectRefusal();
            m_w->mnuXMLSaveWithName_Click();
        }
        // Read back from disk: a refused save must not have put the deep text there.
        QCOMPARE(testsupport::readBytes(file).count("<e>"), elements);
        break;
    }
    if (accepted) {
        // Saving under a name does ask for a file, so the list may hold a call; it just must not
        // end with an information message.
        QVERIFY(m_dialogs->calls.empty()
                || m_dialogs->calls.back().kind != QLatin1String("information"));
        return;
    }
    // From here on the row is a refused one, and the last dialog is its message.
    const QString shown = m_dialogs->calls.back().text;
    QVERIFY2(shown.startsWith(refusal), qPrintable(shown));
    // The limit named to the user has to be the same number that kAcceptedDepth holds.
    const QString reason =
        QStringLiteral("elements nested more than %1 levels deep").arg(kAcceptedDepth);
    // Compared in both directions: opening a stylesheet is expected to give no reason, every other
    // command to give it.
    QCOMPARE(shown.contains(reason), reasonShown);
}

TOLVANE_GUI_TEST_MAIN(TestSoundnessGui)
#include "test_soundness_gui.moc"
