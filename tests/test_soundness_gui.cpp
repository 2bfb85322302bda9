// The main window as a user meets it from outside: keys with Alt or Ctrl, the splitter's
// pointer, the file questions and where they start, and the command line.
#include "MainWindowTest.h"
#include "core/files/FileChooser.h"
#include "core/ui/CommandLine.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/panes/TextPane.h"

#include <QtTest>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

Q_DECLARE_METATYPE(Qt::KeyboardModifiers)
Q_DECLARE_METATYPE(CommandLine::Action)

class TestSoundnessGui : public MainWindowTest {
    Q_OBJECT

private slots:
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
    void commandLine_data();
    void commandLine();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
};

void TestSoundnessGui::splitterPointer()
{
    QCOMPARE(m_w->imgSplitter->cursor().shape(), Qt::SizeHorCursor);
}

void TestSoundnessGui::modifiedKeysDoNotType_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<bool>("types");  // plain keys and AltGr must still type

    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    QTest::newRow("Alt+F") << int(Qt::Key_F) << alt << false;
    QTest::newRow("Alt+T") << int(Qt::Key_T) << alt << false;
    QTest::newRow("Alt+X") << int(Qt::Key_X) << alt << false;
    QTest::newRow("Alt+Shift+X") << int(Qt::Key_X) << (alt | Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << ctrl << false;
    QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl << false;
    QTest::newRow("plain f") << int(Qt::Key_F) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Ctrl+Alt (AltGr) q") << int(Qt::Key_Q) << (alt | ctrl) << true;
}

void TestSoundnessGui::modifiedKeysDoNotType()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(bool, types);

    for (TextPane* pane : {m_w->txtXML, m_w->txtXSL}) {
        pane->setText(QStringLiteral("<a/>"));
        m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
        pane->setFocus();
        QTRY_VERIFY(pane->hasFocus());
        QTest::keyClick(pane, Qt::Key(key), mods);
        QCOMPARE(pane->text() != QStringLiteral("<a/>"), types);
        QCOMPARE(m_w->mblnXMLChanged || m_w->mblnXSLChanged, types);
    }
    m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
}

// No flag asks the dialog to insist on an existing file: the load reports a missing one.
void TestSoundnessGui::openDialogsTakeAnyName()
{
    for (int kind : {1, 2}) {
        m_dialogs->answerFile(m_dir->filePath(QStringLiteral("missing.xml")));
        files::ChooseFile(kind, m_w.get(), m_w->programFolder());
    }
    for (const auto& call : m_dialogs->calls)
        QVERIFY(!call.request.mustExist);
    m_dialogs->calls.clear();

    m_dialogs->answerFile(m_dir->filePath(QStringLiteral("missing.xml")));
    m_dialogs->expectInformation();
    m_w->mnuXMLOpen_Click();
    QVERIFY(m_dialogs->calls.back().text.startsWith(QStringLiteral("ファイルの読み込みに失敗しました。")));
}

void TestSoundnessGui::realOpenDialogReturnsMissingName()
{
    QtDialogService real;
    QtDialogService::setUseNativeFileDialogs(false);
    const QString missing = m_dir->filePath(QStringLiteral("まだない.xml"));
    QTimer::singleShot(0, [&] {
        QFileDialog* dlg = nullptr;
        QTRY_VERIFY((dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(dlg));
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
    QCOMPARE(got.status, FileDialogResult::Status::Accepted);
    QCOMPARE(got.files, QStringList {missing});
}

void TestSoundnessGui::stylesheetFilterListsXslt()
{
    m_dialogs->answerFileCancel();
    files::ChooseFile(2, m_w.get(), m_w->programFolder());
    QCOMPARE(m_dialogs->calls.back().request.filters,
             QStringList {QStringLiteral("XSL ﾌｧｲﾙ (*.XSL *.xsl *.XSLT *.xslt)")});
}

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

void TestSoundnessGui::commandLine_data()
{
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
    QTest::newRow("unknown option") << QStringList {"tolvane", "--bogus", "a.xml"} << A::Error
                                    << QStringList {} << 2;
    QTest::newRow("name with a dash, no --") << QStringList {"tolvane", "-notes.xml"} << A::Error
                                             << QStringList {} << 2;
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
    if (action == CommandLine::Action::Error)
        QVERIFY(cl.output.startsWith(QStringLiteral("tolvane: ")));
}

void TestSoundnessGui::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStderr");

    QTest::newRow("--help") << QStringList {"--help"} << "--self-test" << 0 << false;
    QTest::newRow("--version") << QStringList {"--version"} << "tolvane " << 0 << false;
    QTest::newRow("unknown option") << QStringList {"--bogus"} << "bogus" << 2 << true;
}

void TestSoundnessGui::helpAndVersionNeedNoDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(QString, printed);
    QFETCH(int, exitCode);
    QFETCH(bool, onStderr);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Help and version open no window system at all; the unknown option is found once Qt has
    // taken its own options, on a window system that needs no display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!onStderr)
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOLVANE_EXE), args);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QString out =
        QString::fromLocal8Bit(onStderr ? p.readAllStandardError() : p.readAllStandardOutput());
    QVERIFY2(out.contains(printed), qPrintable(out));
}

TOLVANE_GUI_TEST_MAIN(TestSoundnessGui)
#include "test_soundness_gui.moc"
