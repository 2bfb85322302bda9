// The stylesheet pane's file commands, driven through the main window with real files in a
// temporary folder.
#include "FileCommandTest.h"
#include "ScriptedDialogs.h"
#include "frmMainTestAccess.h"

#include <QRegularExpression>

using namespace testsupport;

// Drives the stylesheet pane's save, open, new and template commands through the real main window
// and checks their effect on real files. The tests fill the pane, queue answers in m_dialogs,
// trigger a menu entry or Ctrl+S, and then compare the recorded dialog calls, the held path
// mstrXSLPath, the mark mblnXSLChanged and the bytes on disk. Answers have to be queued before the
// trigger, because the command asks for them while it runs. Dialog calls accumulate within a test,
// so the counts and indexes cover everything asked so far.
class TestXslCommands : public FileCommandTest {
    Q_OBJECT

private slots:
    void xslSaveCtrlSWithPath();
    void xslSaveCtrlSWithoutPath();
    void xslSaveUnderNameAlwaysAsks();
    void xslSaveUnrepresentableCharacter();
    void xslNewCancelled();
    void xslNewExistingFile_data();
    void xslNewExistingFile();
    void xslNewWritesSkeleton();
    void xslNewWriteFails();
    void loadTemplate();
    void loadTemplateMissing();
};

void TestXslCommands::xslSaveCtrlSWithPath()
{
    const QString path = doc(QStringLiteral("held.xsl"));
    // "old" is not well-formed XML, so the load at the end can only succeed if the save really
    // replaced the content.
    QVERIFY(writeAll(path, "old"));
    const QString text = QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                                        "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>");
    controls(*m_w).txtXSL->setText(text);
    m_w->mstrXSLPath = path;
    m_w->activateWindow();
    // Qt delivers a shortcut only to the active window, so the key press must wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);

    QVERIFY(m_dialogs->calls.empty());
    QCOMPARE(m_w->mstrXSLPath, path);
    QVERIFY(!m_w->mblnXSLChanged);
    xml::Document back;
    QVERIFY(back.load(path));
    // Both sides go through serialised(), so the comparison is between documents and not between
    // incidental formatting.
    QCOMPARE(serialised(back.xml()), serialised(text));
}

void TestXslCommands::xslSaveCtrlSWithoutPath()
{
    controls(*m_w).txtXSL->setText(QStringLiteral("<a/>"));
    m_dialogs->answerFileCancel();
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].request.kind, FileDialogRequest::Kind::Save);
    QCOMPARE(m_dialogs->calls[0].request.defaultSuffix, QStringLiteral("XSL"));
    QCOMPARE(m_w->mstrXSLPath, QString());
    // A cancelled save must leave the pane marked, since its text is still nowhere on disk.
    QVERIFY(m_w->mblnXSLChanged);

    // Chosen: written, held, unmarked.
    const QString path = doc(QStringLiteral("chosen.xsl"));
    m_dialogs->answerFile(path);
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_w->mstrXSLPath, path);
    QVERIFY(!m_w->mblnXSLChanged);
    QVERIFY(readAll(path).contains("<a/>"));
}

void TestXslCommands::xslSaveUnderNameAlwaysAsks()
{
    const QString held = doc(QStringLiteral("held.xsl"));
    const QString other = doc(QStringLiteral("other.xsl"));
    QVERIFY(writeAll(held, "held"));
    QVERIFY(writeAll(other, "other"));
    controls(*m_w).txtXSL->setText(QStringLiteral("<b/>"));
    m_w->mstrXSLPath = held;

    // Cancel: nothing written, no path held any more.
    m_dialogs->answerFileCancel();
    // Entry 1 asks for a name even though a path is held; entry 0, used in other tests, writes
    // straight to the held path.
    controls(*m_w).mnuXSLSave[1]->trigger();
    QCOMPARE(m_w->mstrXSLPath, QString());
    QCOMPARE(readAll(held), QByteArray("held"));

    // An existing file is overwritten without a question.
    m_w->mstrXSLPath = held;
    // The held path had to be set again first, because the cancelled run cleared it.
    m_dialogs->answerFile(other);
    controls(*m_w).mnuXSLSave[1]->trigger();
    // Two calls over both runs means one file dialog each, which leaves no room for an overwrite
    // question.
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    QCOMPARE(m_w->mstrXSLPath, other);
    QVERIFY(!m_w->mblnXSLChanged);
    QVERIFY(readAll(other).contains("<b/>"));
    QCOMPARE(readAll(held), QByteArray("held"));
}

void TestXslCommands::xslSaveUnrepresentableCharacter()
{
    const QString path = doc(QStringLiteral("sjis.xsl"));
    // The three characters before the closing tag cover different cases: 한 has no Shift_JIS code,
    // ① is a double-byte character from the Windows variant of the encoding, and the backslash is
    // the single byte 5C.
    controls(*m_w).txtXSL->setText(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><p>한①\\</p></xsl:template></xsl:stylesheet>"));
    m_w->mstrXSLPath = path;
    controls(*m_w).mnuXSLSave[0]->trigger();
    QVERIFY(m_dialogs->calls.empty());
    const QByteArray bytes = readAll(path);
    // 한 is U+D55C, decimal 54620, and either form of character reference is accepted. Reading the
    // bytes as Latin-1 maps each one to a single character, so the pattern can be run over
    // Shift_JIS data.
    QVERIFY2(QRegularExpression(QStringLiteral("<p>&#(54620|x[Dd]55[Cc]);"))
                 .match(QString::fromLatin1(bytes))
                 .hasMatch(),
             bytes.constData());
    // ① must come out as the bytes 87 40 and not as a reference, with the backslash unchanged
    // after it.
    QVERIFY(bytes.contains("\x87\x40\\</p>"));

    // Opening it again shows the character itself.
    m_dialogs->answerFile(path);
    controls(*m_w).mnuXSLOpen[0]->trigger();
    QVERIFY(controls(*m_w).txtXSL->text().contains(QStringLiteral("<p>한①\\</p>")));
}

void TestXslCommands::xslNewCancelled()
{
    setPane(controls(*m_w).txtXSL, QStringLiteral("<前/>"));
    // This path need not exist; it is only compared afterwards to show that cancelling keeps it.
    m_w->mstrXSLPath = QStringLiteral("/held/a.xsl");
    m_dialogs->answerFileCancel();
    controls(*m_w).mnuXSLOpen[1]->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    const FileDialogRequest& r = m_dialogs->calls[0].request;
    QCOMPARE(r.kind, FileDialogRequest::Kind::Open);
    // The command uses an open dialog to name a file that may not exist yet, so the dialog has to
    // let such names through.
    QVERIFY(r.acceptNonExisting);
    QCOMPARE(controls(*m_w).txtXSL->text(), QStringLiteral("<前/>"));
    QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/held/a.xsl"));
    QVERIFY(!m_w->mblnXSLChanged);
}

void TestXslCommands::xslNewExistingFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("answer");
    QTest::newRow("existing, Cancel") << "old.xsl" << false;
    // A leading dot hides a file on Unix, and a hidden file must still count as existing.
    QTest::newRow("hidden, Cancel") << ".old.xsl" << false;
    QTest::newRow("existing, OK") << "old.xsl" << true;
#ifndef _WIN32
    // The link loop cannot be resolved, so whether a file is there stays unknown; the question is
    // expected in that case too.
    QTest::newRow("cannot tell, Cancel") << "loop" << false;
#endif
}

void TestXslCommands::xslNewExistingFile()
{
    QFETCH(QString, target);
    QFETCH(bool, answer);
    const QByteArray former("former\r\n");
    QVERIFY(writeAll(doc(QStringLiteral("old.xsl")), former));
    QVERIFY(writeAll(doc(QStringLiteral(".old.xsl")), former));
#ifndef _WIN32
    // Each link points to the other: loop leads to loop2 and loop2 back to loop. The first one
    // dangles until the second is made.
    QVERIFY(QFile::link(doc(QStringLiteral("loop2")), doc(QStringLiteral("loop"))));
    QVERIFY(QFile::link(doc(QStringLiteral("loop")), doc(QStringLiteral("loop2"))));
#endif
    const QString path = doc(target);
    setPane(controls(*m_w).txtXSL, QStringLiteral("<前/>"));
    m_w->mstrXSLPath = QStringLiteral("/held/a.xsl");

    m_dialogs->answerFile(path);
    // Queued after the file name because the overwrite question comes second.
    m_dialogs->answerOkCancel(answer);
    controls(*m_w).mnuXSLOpen[1]->trigger();

    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    QCOMPARE(m_dialogs->calls[1].text, kOverwrite);
    if (answer) {
        QCOMPARE(m_w->mstrXSLPath, path);
        QCOMPARE(controls(*m_w).txtXSL->text(), serialised(kSkeleton));
        QVERIFY(!m_w->mblnXSLChanged);
        QVERIFY(readAll(path) != former);
    } else {
        QCOMPARE(controls(*m_w).txtXSL->text(), QStringLiteral("<前/>"));
        QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/held/a.xsl"));
        QVERIFY(!m_w->mblnXSLChanged);
        // isFile() follows links, so it is false for the loop row, which has no content to
        // compare.
        if (QFileInfo(path).isFile())
            QCOMPARE(readAll(path), former);
    }
}

void TestXslCommands::xslNewWritesSkeleton()
{
    const QString path = doc(QStringLiteral("new.xsl"));
    setPane(controls(*m_w).txtXSL, QStringLiteral("<前/>"));
    m_dialogs->answerFile(path);
    controls(*m_w).mnuXSLOpen[1]->trigger();

    // The name is unused, so the file dialog is the only call and no overwrite question follows.
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    const QString pane = controls(*m_w).txtXSL->text();
    QCOMPARE(pane, serialised(kSkeleton));
    QVERIFY(pane.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>")));
    QVERIFY(pane.contains(QStringLiteral("xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"")));
    QVERIFY(pane.contains(QStringLiteral("version=\"1.0\"")));
    QCOMPARE(m_w->mstrXSLPath, path);
    QVERIFY(!m_w->mblnXSLChanged);

    // The file holds the same document, declared and written as Shift_JIS.
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"));
    xml::Document back;
    QVERIFY(back.load(path));
    QCOMPARE(serialised(back.xml()), pane);

    // Japanese text typed into it goes to the file as Shift_JIS.
    controls(*m_w).txtXSL->setText(QString(pane).replace(
        QStringLiteral("/>"), QStringLiteral("><!-- 日本 --></xsl:stylesheet>")));
    controls(*m_w).mnuXSLSave[0]->trigger();
    // 日 is 93 FA and 本 is 96 7B in Shift_JIS.
    QVERIFY(readAll(path).contains("<!-- \x93\xfa\x96\x7b -->"));
}

void TestXslCommands::xslNewWriteFails()
{
    QVERIFY(QDir(m_docs->path()).mkdir(QStringLiteral("folder")));
    // Two ways for the write to fail: the parent folder is missing, or the target is itself a
    // folder. No OK/Cancel answer is queued for either.
    for (const QString& target :
         {doc(QStringLiteral("nowhere/new.xsl")), doc(QStringLiteral("folder"))}) {
        setPane(controls(*m_w).txtXSL, QStringLiteral("<前/>"));
        m_dialogs->answerFile(target);
        m_dialogs->expectInformation();
        controls(*m_w).mnuXSLOpen[1]->trigger();
        // The message must carry a reason after its fixed text. back() picks the latest call,
        // since the second round adds to the calls of the first.
        QVERIFY2(!reasonAfter(m_dialogs->calls.back().text, kNewWriteFailed).isEmpty(),
                 qPrintable(m_dialogs->calls.back().text));
        // The pane keeps the skeleton and the new path, still marked.
        QCOMPARE(controls(*m_w).txtXSL->text(), serialised(kSkeleton));
        QCOMPARE(m_w->mstrXSLPath, target);
        QVERIFY(m_w->mblnXSLChanged);
    }
    // The failed write must not have replaced the folder with a file.
    QVERIFY(QFileInfo(doc(QStringLiteral("folder"))).isDir());
}

void TestXslCommands::loadTemplate()
{
    const QString templatePath = m_w->programFolder() + QStringLiteral("/template.xml");
    QVERIFY(writeAll(templatePath,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<xsl:stylesheet version=\"1.0\" "
                     "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                     "<!-- 雛形 --></xsl:stylesheet>\n"));
    // This file is not created here; the Ctrl+S further down has to create it.
    const QString held = doc(QStringLiteral("held.xsl"));
    setPane(controls(*m_w).txtXSL, QStringLiteral("<前/>"));
    m_w->mstrXSLPath = held;
    controls(*m_w).mnuLoadTemplate->trigger();

    QVERIFY(m_dialogs->calls.empty());
    xml::Document t;
    QVERIFY(t.load(templatePath));
    QCOMPARE(controls(*m_w).txtXSL->text(), serialised(t.xml()));
    QVERIFY(controls(*m_w).txtXSL->text().contains(QStringLiteral("<!-- 雛形 -->")));
    // Loading a template replaces the text only. The held path stays, so the next save goes to
    // that file, and the mark shows that the pane differs from it.
    QCOMPARE(m_w->mstrXSLPath, held);
    QVERIFY(m_w->mblnXSLChanged);

    // Ctrl+S writes the template's text to the held file.
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(m_dialogs->calls.empty());
    QVERIFY(!m_w->mblnXSLChanged);
    xml::Document back;
    QVERIFY(back.load(held));
    QCOMPARE(serialised(back.xml()), serialised(t.xml()));
}

void TestXslCommands::loadTemplateMissing()
{
    // remove() returns false when there is nothing to delete, so this also checks that the
    // template was in place beforehand.
    QVERIFY(QFile::remove(m_w->programFolder() + QStringLiteral("/template.xml")));
    const QString held = doc(QStringLiteral("held.xsl"));
    QVERIFY(writeAll(held, "held"));
    setPane(controls(*m_w).txtXSL, QStringLiteral("<前/>"));
    m_w->mstrXSLPath = held;
    controls(*m_w).mnuLoadTemplate->trigger();
    QVERIFY(m_dialogs->calls.empty());
    // A missing template empties the pane without any message; the former text is not kept.
    QCOMPARE(controls(*m_w).txtXSL->text(), QString());
    QVERIFY(m_w->mblnXSLChanged);
    QCOMPARE(m_w->mstrXSLPath, held);

    // Empty text is not well-formed: Ctrl+S writes nothing and says so.
    m_dialogs->expectInformation();
    controls(*m_w).mnuXSLSave[0]->trigger();
    QVERIFY(m_dialogs->calls[0].text.startsWith(kXslSaveFailed));
    // The refused save must leave the earlier content intact, so the file may not be truncated
    // before the text is checked.
    QCOMPARE(readAll(held), QByteArray("held"));
}

// The Q_OBJECT class is defined in a .cpp file, so moc's output has to be included at the end,
// after the class definition.
TOLVANE_GUI_TEST_MAIN(TestXslCommands)

#include "test_xsl_commands.moc"
