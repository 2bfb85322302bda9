// Saving the output of the result window: its encoding, its bytes, and the failures.
#include "FileCommandTest.h"
#include "ScriptedDialogs.h"
#include "core/transform/ResultFile.h"
#include "frmMainTestAccess.h"
#include "gui/result/frmDebug.h"

using namespace testsupport;

// Drives the save of the result window from trigger to file, and tests the encoding functions
// beneath it on their own. The two encoding tests call the transform functions without a window.
// The others put text in txtResult, queue an answer in m_dialogs, trigger the save and read the
// file back. The answer has to be queued before the trigger, because the save asks for its file
// name at once. m_dialogs->calls keeps the dialogs in order, so its size also shows that no
// further question or message came up.
class TestResultSave : public FileCommandTest {
    Q_OBJECT

private slots:
    void resultEncoding_data();
    void resultEncoding();
    void encodeResultText_data();
    void encodeResultText();
    void resultFileBytes_data();
    void resultFileBytes();
    void resultCtrlSInEachWindow();
    void resultSaveCancelled();
    void resultWriteFailure_data();
    void resultWriteFailure();
};

// ASCII under either name, or no codeset at all, widens to UTF-8, so Japanese output is not lost
// under a plain C locale. Shift_JIS becomes CP932, which extends it, and the lower-case "sjis" row
// shows that the case of the name does not matter.
void TestResultSave::resultEncoding_data()
{
    QTest::addColumn<QByteArray>("codeset");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("C locale") << QByteArray("ANSI_X3.4-1968") << QByteArray("UTF-8");
    QTest::newRow("ASCII") << QByteArray("ASCII") << QByteArray("UTF-8");
    QTest::newRow("nothing") << QByteArray() << QByteArray("UTF-8");
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << QByteArray("UTF-8");
    QTest::newRow("Shift_JIS") << QByteArray("SHIFT_JIS") << QByteArray("CP932");
    QTest::newRow("SJIS") << QByteArray("sjis") << QByteArray("CP932");
    QTest::newRow("EUC-JP") << QByteArray("EUC-JP") << QByteArray("EUC-JP");
    QTest::newRow("Latin-1") << QByteArray("ISO-8859-1") << QByteArray("ISO-8859-1");
}

void TestResultSave::resultEncoding()
{
    QFETCH(QByteArray, codeset);
    QFETCH(QByteArray, written);
    QCOMPARE(transform::resultEncodingFor(codeset), written);
    // The tests run under C.UTF-8.
    QCOMPARE(transform::resultEncodingName(), QByteArray("UTF-8"));
}

void TestResultSave::encodeResultText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("UTF-8, no BOM")
        << QStringLiteral("日本😀") << QByteArray("UTF-8") << QStringLiteral("日本😀").toUtf8();
    // ①, ㈱ and 髙 are in CP932's extensions and not in plain Shift_JIS: 87 40, 87 8a and fb fc. The
    // backslash and tilde must stay the single ASCII bytes.
    QTest::newRow("CP932 with its own characters")
        << QStringLiteral("日本①㈱髙\\~") << QByteArray("CP932")
        << QByteArray("\x93\xfa\x96\x7b\x87\x40\x87\x8a\xfb\xfc\\~");
    // 한 is U+D55C, decimal 54620. The emoji is two UTF-16 units but one character, U+1F600, so it
    // must give the one reference 128512 and not one for each surrogate.
    QTest::newRow("CP932, Hangul and emoji as references")
        << QStringLiteral("a한b😀\r\n") << QByteArray("CP932")
        << QByteArray("a&#54620;b&#128512;\r\n");
    QTest::newRow("EUC-JP") << QStringLiteral("日本한") << QByteArray("EUC-JP")
                            << QByteArray("\xc6\xfc\xcb\xdc&#54620;");
    // ESC $ B opens the two-byte set, F| is 日, and ESC ( B returns to ASCII. If the reference came
    // before that return, a reader would take its characters as halves of two-byte ones.
    QTest::newRow("ISO-2022-JP, shift state ends before a reference")
        << QStringLiteral("日한x") << QByteArray("ISO-2022-JP")
        << QByteArray("\x1b$BF|\x1b(B&#54620;x");
    QTest::newRow("Latin-1") << QStringLiteral("é日") << QByteArray("ISO-8859-1")
                             << QByteArray("\xe9&#26085;");
    QTest::newRow("unknown encoding gives UTF-8")
        << QStringLiteral("日") << QByteArray("NO-SUCH-CODESET") << QStringLiteral("日").toUtf8();
    QTest::newRow("empty") << QString() << QByteArray("CP932") << QByteArray();
}

void TestResultSave::encodeResultText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, bytes);
    QCOMPARE(transform::encodeResultText(text, encoding), bytes);
}

// The save adds one CR LF whatever the text ends with: empty text gives just a line break, and
// text that already ends in CR LF ends up with two.
void TestResultSave::resultFileBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray("\r\n");
    QTest::newRow("ends with CR LF")
        << QStringLiteral("<p>a</p>\r\n") << QByteArray("<p>a</p>\r\n\r\n");
    QTest::newRow("lines and Japanese")
        << QStringLiteral("<html>\r\n<p>日本語</p>\r\n</html>")
        << QStringLiteral("<html>\r\n<p>日本語</p>\r\n</html>\r\n").toUtf8();
}

void TestResultSave::resultFileBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    frmDebug* r = m_w->resultWindow();
    r->showWindow();
    r->txtResult->setText(text);
    const QString path = doc(QStringLiteral("result.html"));
    // The second save replaces the first without a question.
    QVERIFY(writeAll(path, "a much longer former content of the file\r\n"));
    // The former content is longer than the empty row's two bytes, so a save that failed to
    // shorten the file would leave a visible tail. The second round runs over the test's own
    // output and must not add another line break.
    for (int i = 0; i < 2; ++i) {
        m_dialogs->answerFile(path);
        r->mnuSave->trigger();
        QCOMPARE(readAll(path), bytes);
    }
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    QCOMPARE(m_dialogs->calls[0].request.owner, r);
    // The closing CR LF belongs to the file only; the window's text stays as it was.
    QCOMPARE(r->txtResult->text(), text);
}

void TestResultSave::resultCtrlSInEachWindow()
{
    frmDebug* r = m_w->resultWindow();
    r->showWindow();
    r->txtResult->setText(QStringLiteral("<p>結果</p>"));
    controls(*m_w).txtXSL->setText(QStringLiteral("<a/>"));

    // In the result window it saves the result...
    const QString result = doc(QStringLiteral("r.html"));
    // A window's shortcut fires only while that window is active, so the key press has to wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(r));
    m_dialogs->answerFile(result);
    QTest::keyClick(r, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    // The default suffix tells which window's save ran: "html" for the result, "XSL" for the
    // stylesheet.
    QCOMPARE(m_dialogs->calls[0].request.defaultSuffix, QStringLiteral("html"));
    QCOMPARE(readAll(result), QStringLiteral("<p>結果</p>\r\n").toUtf8());

    // ...in the main window the stylesheet.
    const QString xsl = doc(QStringLiteral("s.xsl"));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    m_dialogs->answerFile(xsl);
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    QCOMPARE(m_dialogs->calls[1].request.defaultSuffix, QStringLiteral("XSL"));
    QVERIFY(readAll(xsl).contains("<a/>"));
    // The second Ctrl+S must not have reached the result window too.
    QCOMPARE(readAll(result), QStringLiteral("<p>結果</p>\r\n").toUtf8());
}

void TestResultSave::resultSaveCancelled()
{
    frmDebug* r = m_w->resultWindow();
    r->showWindow();
    r->txtResult->setText(QStringLiteral("x"));
    m_dialogs->answerFileCancel();
    r->mnuSave->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    // Cancelling writes nothing under any name, and the single recorded call shows that no message
    // follows.
    QVERIFY(QDir(m_docs->path()).isEmpty());
}

void TestResultSave::resultWriteFailure_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("lines");  // 0: a short text, no size limit
    // Largest file size in bytes the process may write during the save; 0 leaves it alone. The
    // text has to be longer than this for the save to fail.
    QTest::addColumn<int>("limit");
    QTest::newRow("a folder of that name") << "folder" << 0 << 0;
    QTest::newRow("missing folder") << "nowhere/r.html" << 0 << 0;
#ifndef _WIN32
    QTest::newRow("fails part way over a former file") << "former.html" << 4000 << 16 * 1024;
    QTest::newRow("fails part way, buffered") << "former.html" << 60 << 1024;
#endif
}

void TestResultSave::resultWriteFailure()
{
    QFETCH(QString, target);
    QFETCH(int, lines);
    QFETCH(int, limit);
    // The folder and the former file are made for each row, even where the row does not aim at
    // them, so the closing checks are the same for all.
    QVERIFY(QDir(m_docs->path()).mkdir(QStringLiteral("folder")));
    const QByteArray former("<p>former</p>\r\n");
    QVERIFY(writeAll(doc(QStringLiteral("former.html")), former));
    frmDebug* r = m_w->resultWindow();
    r->showWindow();
    const QString text = lines ? stylesheetOfLines(lines) : QStringLiteral("<p>new</p>");
    r->txtResult->setText(text);

    // Both answers are queued in the order they are used: calls[0] is the file dialog, calls[1]
    // the message about the failure.
    m_dialogs->answerFile(doc(target));
    m_dialogs->expectInformation();
    {
#ifndef _WIN32
        // The limit goes with this block, so it covers the save and not the checks after it.
        std::unique_ptr<FileSizeLimit> lowered;
        if (limit)
            lowered = std::make_unique<FileSizeLimit>(rlim_t(limit));
#endif
        r->mnuSave->trigger();
    }
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    QVERIFY(!m_dialogs->calls[1].text.isEmpty());
    const QString reason = reasonAfter(m_dialogs->calls[1].text, kNewWriteFailed);
    QVERIFY2(!reason.isEmpty(), qPrintable(m_dialogs->calls[1].text));
    if (limit)
        QCOMPARE(reason, qt_error_string(EFBIG));
    QCOMPARE(m_dialogs->calls[1].title, QStringLiteral("Tolvane"));
    QCOMPARE(readAll(doc(QStringLiteral("former.html"))), former);
    QVERIFY(QFileInfo(doc(QStringLiteral("folder"))).isDir());
    // Hidden entries are listed as well, so a temporary file left by the failed write would show.
    QCOMPARE(QDir(m_docs->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList {QStringLiteral("folder"), QStringLiteral("former.html")}));
    // The text is still in the window, so the user can save it elsewhere.
    QCOMPARE(r->txtResult->text(), text);
}

TOLVANE_GUI_TEST_MAIN(TestResultSave)

#include "test_result_save.moc"
