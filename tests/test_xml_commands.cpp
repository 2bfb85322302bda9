// The XML pane's file commands, driven through the main window with real files in a temporary
// folder.
#include "FileCommandTest.h"
#include "ScriptedDialogs.h"
#include "frmMainTestAccess.h"

using namespace testsupport;

// Runs the menu commands that open and save the XML and XSL panes, and checks what each does to
// the window and to the disk. A _data slot supplies the rows. Each test then fills a pane and the
// held paths, queues answers in m_dialogs and triggers the command. Answers must be queued before
// the trigger, in the order the dialogs will come up. Afterwards the tests compare
// m_dialogs->calls, the pane text, the held path, the changed flag and the bytes in the folder,
// because a command that goes wrong may still get some of these right.
class TestXmlCommands : public FileCommandTest {
    Q_OBJECT

private slots:
    // Qt Test runs every private slot as a test. A slot with the same name plus _data is not a
    // test itself: it fills the table, and the test then runs once for each row.
    void xmlOpenEncodings_data();
    void xmlOpenEncodings();
    void openCancelled_data();
    void openCancelled();
    void openFailure_data();
    void openFailure();
    void openAndSaveKeepsTheBytes_data();
    void openAndSaveKeepsTheBytes();
    void xmlSaveQuestion_data();
    void xmlSaveQuestion();
    void xmlSaveCancelledDialog();
    void saveNotWellFormed_data();
    void saveNotWellFormed();
    void saveWriteFailure_data();
    void saveWriteFailure();
    void saveFailsPartWay_data();
    void saveFailsPartWay();
};

void TestXmlCommands::xmlOpenEncodings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("content");
    // The characters ①, ㈱ and 髙 are in Windows code page 932 but not in the basic JIS X 0208 set,
    // so a strict decoder would lose them. The backslashes catch a decoder that turns them into
    // yen signs, and ｶﾅ is half-width kana, stored as single bytes.
    QTest::newRow("Shift_JIS") << "shift_jis.xml"
                               << "<項目>日本語①㈱髙 C:\\temp\\ｶﾅ</項目>";
    QTest::newRow("EUC-JP") << "euc_jp.xml"
                            << "<項目>日本語のテキストｶﾅ</項目>";
    QTest::newRow("UTF-16") << "utf16.xml"
                            << "<項目>日本語 한국어 😀</項目>";
    QTest::newRow("UTF-8") << "utf8.xml"
                           << "<項目>日本語 한국어 😀</項目>";
    QTest::newRow("UTF-8 with BOM") << "utf8_bom.xml"
                                    << "<項目>日本語 한국어 😀</項目>";
}

void TestXmlCommands::xmlOpenEncodings()
{
    QFETCH(QString, file);
    QFETCH(QString, content);
    const QString path = copyFixture(file);
    // The pane starts with other text and a set flag, so the checks below can pass only if the
    // command replaces the text and clears the flag itself.
    setPane(controls(*m_w).txtXML, QStringLiteral("<前/>"));
    m_w->mblnXMLChanged = true;
    m_dialogs->answerFile(path);
    controls(*m_w).mnuXMLOpen->trigger();

    // One call means that just the file dialog came up: opening over changed text asks nothing
    // first.
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QVERIFY2(controls(*m_w).txtXML->text().contains(content),
             qPrintable(controls(*m_w).txtXML->text()));
    // The second check loads the same file directly and compares the whole text, so text added or
    // lost around the expected element is also noticed.
    xml::Document expected;
    QVERIFY(expected.load(path));
    QCOMPARE(controls(*m_w).txtXML->text(), serialised(expected.xml()));
    QCOMPARE(m_w->mstrXMLPath, path);
    QVERIFY(!m_w->mblnXMLChanged);
    // Typing afterwards marks it again.
    controls(*m_w).txtXML->setFocus();
    // The key press goes to the widget itself, so this covers the link from an edit to the flag,
    // which must still work after a load.
    QTest::keyClick(controls(*m_w).txtXML, Qt::Key_A);
    QVERIFY(m_w->mblnXMLChanged);
}

void TestXmlCommands::openCancelled_data()
{
    QTest::addColumn<bool>("xsl");
    QTest::newRow("XMLを開く") << false;
    QTest::newRow("XSLを開く") << true;
}

void TestXmlCommands::openCancelled()
{
    QFETCH(bool, xsl);
    TextPane* pane = xsl ? controls(*m_w).txtXSL : controls(*m_w).txtXML;
    pane->setText(QStringLiteral("<前/>"));
    // Both paths are held in both rows, so a command that changes the other pane's path is noticed
    // too.
    m_w->mstrXMLPath = m_w->mstrXSLPath = QStringLiteral("/held/path.xml");
    m_dialogs->answerFileCancel();
    (xsl ? controls(*m_w).mnuXSLOpen[0] : controls(*m_w).mnuXMLOpen)->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(pane->text(), QStringLiteral("<前/>"));
    QCOMPARE(m_w->mstrXMLPath, QStringLiteral("/held/path.xml"));
    QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/held/path.xml"));
    // The text set above counts as a change, and a cancelled dialog must not clear that mark.
    QVERIFY(xsl ? m_w->mblnXSLChanged : m_w->mblnXMLChanged);
}

void TestXmlCommands::openFailure_data()
{
    QTest::addColumn<bool>("xsl");
    QTest::addColumn<QString>("file");
    QTest::newRow("XML, not well-formed") << false << "malformed.xml";
    QTest::newRow("XML, missing") << false << "missing.xml";
    QTest::newRow("XML, a folder") << false << "folder";
    QTest::newRow("XSL, not well-formed") << true << "malformed.xml";
    QTest::newRow("XSL, missing") << true << "missing.xml";
}

void TestXmlCommands::openFailure()
{
    QFETCH(bool, xsl);
    QFETCH(QString, file);
    // The folder is made for every row, though only the "a folder" row opens it. The "missing"
    // rows name a file that is never created.
    QVERIFY(QDir(m_docs->path()).mkdir(QStringLiteral("folder")));
    const QString path = file == QLatin1String("malformed.xml") ? copyFixture(file) : doc(file);
    TextPane* pane = xsl ? controls(*m_w).txtXSL : controls(*m_w).txtXML;
    // setPane is used here, not setText as in openCancelled(), because both flags must still be
    // clear at the end.
    setPane(pane, QStringLiteral("<前/>"));
    m_w->mstrXMLPath = m_w->mstrXSLPath = QStringLiteral("/held/path.xml");

    m_dialogs->answerFile(path);
    m_dialogs->expectInformation();
    (xsl ? controls(*m_w).mnuXSLOpen[0] : controls(*m_w).mnuXMLOpen)->trigger();

    // The first call is the file dialog and the second the message, so calls[1] below is the
    // message box.
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    const QString message = m_dialogs->calls[1].text;
    QCOMPARE(m_dialogs->calls[1].title, QStringLiteral("Tolvane"));
    if (xsl) {
        QCOMPARE(message, kReadFailed);
    } else {
        // For XML the message ends with the parser's own reason. The same file is loaded again
        // here to get that reason, so the test does not depend on the parser's exact wording. For
        // a stylesheet the message is the fixed text alone.
        xml::Document d;
        QVERIFY(!d.load(path));
        QVERIFY(!d.parseError().reason.isEmpty());
        QCOMPARE(message, kReadFailed + d.parseError().reason);
    }
    QCOMPARE(pane->text(), QStringLiteral("<前/>"));
    QCOMPARE(m_w->mstrXMLPath, QStringLiteral("/held/path.xml"));
    QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/held/path.xml"));
    // A failed open must not mark the text that stayed in the pane as changed.
    QVERIFY(!m_w->mblnXMLChanged && !m_w->mblnXSLChanged);
}

// Opening a file and saving it unchanged gives back the same bytes.
void TestXmlCommands::openAndSaveKeepsTheBytes_data()
{
    QTest::addColumn<bool>("xsl");
    QTest::addColumn<QString>("file");
    QTest::newRow("XML Shift_JIS") << false << "shift_jis.xml";
    QTest::newRow("XML EUC-JP") << false << "euc_jp.xml";
    QTest::newRow("XML UTF-16") << false << "utf16.xml";
    QTest::newRow("XML UTF-8") << false << "utf8.xml";
    QTest::newRow("XSL Shift_JIS") << true << "stylesheet.xsl";
}

// The two queued answers are used in turn: the first by the open command, the second by the save.
// The copy_ name does not exist yet, so no overwrite question comes between them and the count
// stays at two.
void TestXmlCommands::openAndSaveKeepsTheBytes()
{
    QFETCH(bool, xsl);
    QFETCH(QString, file);
    const QString path = copyFixture(file);
    const QString copy = doc(QStringLiteral("copy_") + file);
    m_dialogs->answerFile(path);
    m_dialogs->answerFile(copy);
    if (xsl) {
        controls(*m_w).mnuXSLOpen[0]->trigger();
        controls(*m_w).mnuXSLSave[1]->trigger();
        // Saving under a new name makes that name the held path, so a later plain save goes to the
        // copy.
        QCOMPARE(m_w->mstrXSLPath, copy);
    } else {
        controls(*m_w).mnuXMLOpen->trigger();
        controls(*m_w).mnuXMLSaveWithName->trigger();
        QCOMPARE(m_w->mstrXMLPath, copy);
    }
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    // The comparison is with the fixture, not with the file that was opened, so the result is
    // measured against bytes that the commands never touched.
    QCOMPARE(readAll(copy), readAll(fixture(file)));
}

void TestXmlCommands::xmlSaveQuestion_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("written");

    QTest::newRow("new file: no question") << "new.xml" << false << false << true;
    QTest::newRow("existing, OK") << "old.xml" << true << true << true;
    QTest::newRow("existing, Cancel") << "old.xml" << true << false << false;
    // Hidden files are asked about like any other.
    QTest::newRow("hidden, Cancel") << ".hidden.xml" << true << false << false;
    QTest::newRow("hidden, OK") << ".hidden.xml" << true << true << true;
#ifndef _WIN32
    // Whether it exists cannot be told: asked as if it did.
    QTest::newRow("cannot tell, Cancel") << "loop" << true << false << false;
#endif
}

void TestXmlCommands::xmlSaveQuestion()
{
    QFETCH(QString, target);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    QFETCH(bool, written);

    const QByteArray former("former bytes\r\n");
    QVERIFY(writeAll(doc(QStringLiteral("old.xml")), former));
    QVERIFY(writeAll(doc(QStringLiteral(".hidden.xml")), former));
#ifndef _WIN32
    // The two links point at each other: loop leads to loop2 and loop2 back to loop. Following
    // either one never ends at a file, so the system reports an error instead of a plain "not
    // found".
    QVERIFY(QFile::link(doc(QStringLiteral("loop2")), doc(QStringLiteral("loop"))));
    QVERIFY(QFile::link(doc(QStringLiteral("loop")), doc(QStringLiteral("loop2"))));
#endif
    const QString path = doc(target);
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
                                        "<r a=\"1\">日本①</r>");
    controls(*m_w).txtXML->setText(text);
    m_w->mstrXMLPath = QStringLiteral("/held/before.xml");

    m_dialogs->answerFile(path);
    // The question is scripted only where the row expects it. For "new.xml" the file dialog is the
    // single call, for "old.xml" the question is the second.
    if (asked)
        m_dialogs->answerOkCancel(answer);
    controls(*m_w).mnuXMLSaveWithName->trigger();

    QCOMPARE(m_dialogs->calls.size(), size_t(asked ? 2 : 1));
    QCOMPARE(m_dialogs->calls[0].request.kind, FileDialogRequest::Kind::Save);
    if (asked) {
        QCOMPARE(m_dialogs->calls[1].kind, QStringLiteral("okCancel"));
        QCOMPARE(m_dialogs->calls[1].text, kOverwrite);
        QCOMPARE(m_dialogs->calls[1].title, QStringLiteral("Tolvane"));
    }
    // The chosen name is held even when the overwrite question is answered with Cancel. Only the
    // changed flag tells the two outcomes apart: it stays set unless the file was written.
    QCOMPARE(m_w->mstrXMLPath, path);
    QCOMPARE(m_w->mblnXMLChanged, !written);
    if (written) {
        const QByteArray bytes = readAll(path);
        // These are the three characters of 日本① in the declared encoding, two bytes each. Output
        // in UTF-8 would take three bytes for each and fail here.
        QVERIFY2(bytes.contains(QByteArray("\x93\xfa\x96\x7b\x87\x40")), bytes.constData());
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"));
        xml::Document back;
        QVERIFY(back.load(path));
        QCOMPARE(back.documentElement().text(), QStringLiteral("日本①"));
    } else if (QFileInfo(path).isFile()) {
        // After Cancel the former bytes must still be there. The link loop is no regular file and
        // cannot be read, so that row skips this check.
        QCOMPARE(readAll(path), former);
    }
    QVERIFY(controls(*m_w).txtXML->text() == text);
}

void TestXmlCommands::xmlSaveCancelledDialog()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<r/>"));
    m_w->mstrXMLPath = QStringLiteral("/held/before.xml");
    m_dialogs->answerFileCancel();
    controls(*m_w).mnuXMLSaveWithName->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    // This command always asks for a name: the former one is gone.
    QCOMPARE(m_w->mstrXMLPath, QString());
    QVERIFY(m_w->mblnXMLChanged);
    // An empty folder shows that nothing was written, not even under a temporary name.
    QVERIFY(QDir(m_docs->path()).isEmpty());
}

void TestXmlCommands::saveNotWellFormed_data()
{
    QTest::addColumn<int>("command");  // 0 XML under a name, 1 Ctrl+S, 2 XSL under a name
    QTest::addColumn<QString>("text");
    QTest::newRow("XML, unclosed") << 0 << "<a><b></a>";
    QTest::newRow("XML, empty") << 0 << "";
    QTest::newRow("XSL Ctrl+S, unclosed") << 1 << "<xsl:stylesheet";
    QTest::newRow("XSL Ctrl+S, two roots") << 1 << "<a/><b/>";
    QTest::newRow("XSL under a name, empty") << 2 << "";
}

void TestXmlCommands::saveNotWellFormed()
{
    QFETCH(int, command);
    QFETCH(QString, text);
    TextPane* pane = command == 0 ? controls(*m_w).txtXML : controls(*m_w).txtXSL;
    pane->setText(text);
    // Both paths name a file that does not exist. A command that wrote the text without parsing it
    // first would create held.xml, which the last check would find.
    m_w->mstrXMLPath = m_w->mstrXSLPath = doc(QStringLiteral("held.xml"));

    m_dialogs->expectInformation();
    if (command == 0) {
        controls(*m_w).mnuXMLSaveWithName->trigger();
    } else if (command == 1) {
        // A shortcut reaches its action only in the active window, so the test waits for
        // activation before it sends Ctrl+S.
        m_w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
        QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    } else {
        controls(*m_w).mnuXSLSave[1]->trigger();
    }

    xml::Document d;
    QVERIFY(!d.loadXML(text));
    // The message is the only call, even for the commands that ask for a name: the text is parsed
    // before the file dialog would open. That is also why no file answer is queued.
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].kind, QStringLiteral("information"));
    QCOMPARE(m_dialogs->calls[0].text,
             (command == 0 ? kXmlSaveFailed : kXslSaveFailed) + d.parseError().reason);
    QVERIFY(!d.parseError().reason.isEmpty());
    QCOMPARE(m_w->mstrXMLPath, doc(QStringLiteral("held.xml")));
    QCOMPARE(m_w->mstrXSLPath, doc(QStringLiteral("held.xml")));
    QVERIFY(command == 0 ? m_w->mblnXMLChanged : m_w->mblnXSLChanged);
    QVERIFY(!QFile::exists(doc(QStringLiteral("held.xml"))));
}

void TestXmlCommands::saveWriteFailure_data()
{
    QTest::addColumn<int>("command");  // 0 XML under a name, 1 XSL save, 2 XSL under a name
    QTest::addColumn<QString>("target");
    QTest::newRow("XML, a folder of that name") << 0 << "folder";
    QTest::newRow("XML, missing folder") << 0 << "nowhere/a.xml";
    QTest::newRow("XSL save, a folder") << 1 << "folder";
    QTest::newRow("XSL under a name, missing folder") << 2 << "nowhere/a.xsl";
}

void TestXmlCommands::saveWriteFailure()
{
    QFETCH(int, command);
    QFETCH(QString, target);
    QVERIFY(QDir(m_docs->path()).mkdir(QStringLiteral("folder")));
    // A file inside the folder shows later that a failed save neither replaced nor emptied the
    // folder.
    QVERIFY(writeAll(doc(QStringLiteral("folder/inside.txt")), "inside"));
    const QString path = doc(target);
    TextPane* pane = command == 0 ? controls(*m_w).txtXML : controls(*m_w).txtXSL;
    pane->setText(QStringLiteral("<r>文</r>"));

    // A plain save takes the held path and opens no file dialog. Queuing an answer for it would
    // leave that answer unused.
    if (command == 1)
        m_w->mstrXSLPath = path;
    else
        m_dialogs->answerFile(path);
    m_dialogs->expectInformation();
    if (command == 0)
        controls(*m_w).mnuXMLSaveWithName->trigger();
    else
        controls(*m_w).mnuXSLSave[command == 1 ? 0 : 1]->trigger();

    // The text parsed: the reason on the next line is the system's.
    QCOMPARE(m_dialogs->calls.size(), size_t(command == 1 ? 1 : 2));
    // The message is the last call in each row. Choosing an existing folder brings up no overwrite
    // question, so the XML rows have two calls, not three.
    QCOMPARE(m_dialogs->calls.back().kind, QStringLiteral("information"));
    QVERIFY2(!reasonAfter(m_dialogs->calls.back().text,
                          command == 0 ? kXmlSaveFailed : kXslSaveFailed)
                  .isEmpty(),
             qPrintable(m_dialogs->calls.back().text));
    // The path stays held after the failure, and the flag below stays set, so the unsaved state is
    // not lost.
    QCOMPARE(command == 0 ? m_w->mstrXMLPath : m_w->mstrXSLPath, path);
    QVERIFY(command == 0 ? m_w->mblnXMLChanged : m_w->mblnXSLChanged);
    QVERIFY(QFileInfo(doc(QStringLiteral("folder"))).isDir());
    QCOMPARE(readAll(doc(QStringLiteral("folder/inside.txt"))), QByteArray("inside"));
    // Hidden entries are listed as well, so a temporary file left behind by the failed write would
    // show up.
    QCOMPARE(QDir(m_docs->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList {QStringLiteral("folder")});
}

void TestXmlCommands::saveFailsPartWay_data()
{
    QTest::addColumn<int>("command");  // 0 XML under a name, 1 XSL Ctrl+S
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("limit");
    // The limit is in bytes. 16 * 1024 over 4000 lines leaves about 4 bytes a line, less than a
    // line of markup needs, so the write is cut off well before its end.
    QTest::newRow("XML under a name") << 0 << 4000 << 16 * 1024;
    QTest::newRow("XSL save") << 1 << 4000 << 16 * 1024;
    // Small enough to sit in the file's write buffer until the end.
    QTest::newRow("XML under a name, buffered") << 0 << 60 << 1024;
    QTest::newRow("XSL save, buffered") << 1 << 60 << 1024;
}

// A write that runs out of space keeps the former file byte for byte.
void TestXmlCommands::saveFailsPartWay()
{
#ifdef _WIN32
    QSKIP("POSIX file size limit");
#else
    QFETCH(int, command);
    QFETCH(int, lines);
    QFETCH(int, limit);
    const QString path = doc(QStringLiteral("former.xml"));
    const QByteArray former = readAll(fixture(QStringLiteral("stylesheet.xsl")));
    QVERIFY(writeAll(path, former));
    TextPane* pane = command == 0 ? controls(*m_w).txtXML : controls(*m_w).txtXSL;
    pane->setText(stylesheetOfLines(lines));
    if (command == 0) {
        // The target exists, so the XML command asks twice: for the name, then whether to
        // overwrite. The XSL save uses the held path and asks nothing.
        m_dialogs->answerFile(path);
        m_dialogs->answerOkCancel(true);
    } else {
        m_w->mstrXSLPath = path;
    }
    m_dialogs->expectInformation();
    {
        // The limit object lives in its own block, around the command alone. Its size applies to
        // the whole process, so the checks that follow belong outside the block.
        FileSizeLimit lowered {rlim_t(limit)};
        if (command == 0)
            controls(*m_w).mnuXMLSaveWithName->trigger();
        else
            controls(*m_w).mnuXSLSave[0]->trigger();
    }
    // XML gives the file dialog, the question and the message, three in all. XSL gives the message
    // alone.
    QCOMPARE(m_dialogs->calls.size(), size_t(command == 0 ? 3 : 1));
    // EFBIG is the POSIX error for a write past the file size limit. Its text must reach the user,
    // even when the error appears only as buffered data is flushed.
    QCOMPARE(reasonAfter(m_dialogs->calls.back().text,
                         command == 0 ? kXmlSaveFailed : kXslSaveFailed),
             qt_error_string(EFBIG));
    QCOMPARE(readAll(path), former);
    QVERIFY(command == 0 ? m_w->mblnXMLChanged : m_w->mblnXSLChanged);
    // The former file must be the only one left, with no partial or temporary file beside it.
    QCOMPARE(QDir(m_docs->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList {QStringLiteral("former.xml")});
#endif
}

TOLVANE_GUI_TEST_MAIN(TestXmlCommands)

#include "test_xml_commands.moc"
