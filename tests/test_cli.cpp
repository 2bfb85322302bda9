// The command line's --apply, run as the real program in a child process with no display:
// its output against the window's own result, its exit codes, where its errors point, and
// that it refuses the network and file writes as the window does.
#include "MainWindowTest.h"
#include "ProgramRun.h"

#include "core/transform/ResultFile.h"
#include "core/xml/XmlDocument.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

const QString kStylesheetHead = QStringLiteral(
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\""
    " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">\n");

using Run = testsupport::ProgramRun;

}  // namespace

class TestCli : public MainWindowTest {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every data row, so each row gets an empty folder and
    // no file of an earlier row can satisfy a check.
    void init() { m_files = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_files.reset(); }

    void sameBytesAsTheWindow_data();
    void sameBytesAsTheWindow();
    void parameters_data();
    void parameters();
    void outputFileAndEncoding();
    void failures_data();
    void failures();
    void parseErrorPointsWhereTheEngineDoes();
    void refusesTheNetworkAndFileWrites_data();
    void refusesTheNetworkAndFileWrites();

private:
    // Returns the full path, which the window needs. The program is started in this same folder,
    // so its arguments can be the bare names, and its error messages can be matched by those
    // names.
    QString write(const QString& name, const QByteArray& bytes)
    {
        return testsupport::writeFile(*m_files, name, bytes);
    }

    // The program as a user on a console without any window system runs it.
    Run run(const QStringList& args)
    {
        return testsupport::runProgram(QStringLiteral(TOLVANE_EXE), args, m_files->path(), 60000);
    }

    std::unique_ptr<QTemporaryDir> m_files;
};

void TestCli::sameBytesAsTheWindow_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("body");

    // The document has an entity from its internal subset, an escaped ampersand, a comment and
    // text outside ASCII, so a difference in parsing or in serializing between the two ways would
    // show in the bytes.
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE r [<!ENTITY who \"世界\">]>\n"
                           "<r a=\"1\"><x>こんにちは &who;</x><x>b &amp; c</x><!-- note --></r>\n";
    QTest::newRow("xml output") << doc << QByteArray(
        "<xsl:output indent=\"yes\"/>"
        "<xsl:template match=\"/\"><out><xsl:copy-of select=\"r/x\"/></out></xsl:template>");
    QTest::newRow("html output") << doc << QByteArray(
        "<xsl:output method=\"html\"/>"
        "<xsl:template match=\"/\"><html><head><title>t</title></head><body>"
        "<xsl:for-each select=\"r/x\"><p><xsl:value-of select=\".\"/></p></xsl:for-each>"
        "</body></html></xsl:template>");
    // The source text is given as raw Shift_JIS bytes, so it reads correctly only if the XML
    // declaration is obeyed. The stylesheet adds a line feed and a character of its own in UTF-8,
    // so the output joins text from two source encodings.
    QTest::newRow("text output, Shift_JIS source")
        << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r><x>\x93\xfa\x96\x7b</x></r>")
        << QByteArray("<xsl:output method=\"text\"/>"
                      "<xsl:template match=\"/\"><xsl:value-of select=\"r/x\"/>&#10;行</xsl:template>");
}

void TestCli::sameBytesAsTheWindow()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, body);
    const QString xmlPath = write(QStringLiteral("in.xml"), xml);
    const QString xslPath =
        write(QStringLiteral("style.xsl"), kStylesheetHead.toUtf8() + body + "</xsl:stylesheet>");

    // The command line takes the stylesheet first and the XML after it.
    const Run r = run({QStringLiteral("--apply"), QStringLiteral("style.xsl"), QStringLiteral("in.xml")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.err.isEmpty());

    openMainWindow();
    m_w->openFiles({xmlPath, xslPath});
    // Ctrl+G runs the transformation in the window; the result window checked next exists only if
    // that run showed something.
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(m_w->existingResultWindow());
    // The window shows its lines with CR LF; the engine wrote LF, as the command line does.
    QString shown = m_w->existingResultWindow()->resultText();
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The window's declaration names the encoding its save writes; the command line writes
    // what the stylesheet declares, and this one declares none.
    QByteArray expected = transform::encodeResultText(shown, transform::resultEncodingName());
    // Only the XML output carries this declaration. For the HTML and text rows the replacement
    // finds nothing and leaves the bytes alone.
    expected.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\"?>");
    QCOMPARE(r.out, expected);
    closeMainWindow();
}

void TestCli::parameters_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "--param" << "abc" << "abc";
    QTest::newRow("apostrophe") << "--param" << "it's" << "it's";
    QTest::newRow("double quote") << "--param" << "say \"hi\"" << "say \"hi\"";
    // An XPath 1.0 string literal cannot hold both kinds of quote, so this value cannot be passed
    // by just putting quotes around it.
    QTest::newRow("both quotes") << "--param" << "'a' \"b\" ''" << "'a' \"b\" ''";
    // A value given with --param is text and is not evaluated: 1+2 stays 1+2, where --xpath-param
    // below makes 3 of it.
    QTest::newRow("looks like XPath") << "--param" << "1+2" << "1+2";
    // The argument is then "p=", which must set an empty string and not leave the stylesheet's
    // default in place.
    QTest::newRow("empty") << "--param" << "" << "";
    // The argument is "p=a=b": only the first equals sign separates the name from the value.
    QTest::newRow("equals sign inside") << "--param" << "a=b" << "a=b";
    QTest::newRow("Japanese") << "--param" << "値" << "値";
    QTest::newRow("XPath expression") << "--xpath-param" << "1+2" << "3";
    // The expression is evaluated against the source document, and in.xml has two x elements.
    QTest::newRow("XPath over the document") << "--xpath-param" << "count(//x)" << "2";
}

void TestCli::parameters()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    write(QStringLiteral("in.xml"), "<r><x/><x/></r>");
    // The default 'unset' makes a parameter that did not arrive visible as [unset], and the
    // brackets make an empty value visible as []. The output encoding is fixed because the test
    // decodes the bytes as UTF-8.
    write(QStringLiteral("style.xsl"),
          kStylesheetHead.toUtf8()
              + "<xsl:output method=\"text\" encoding=\"UTF-8\"/><xsl:param name=\"p\" select=\"'unset'\"/>"
                "<xsl:template match=\"/\">[<xsl:value-of select=\"$p\"/>]</xsl:template>"
                "</xsl:stylesheet>");
    const Run r = run({QStringLiteral("--apply"), QStringLiteral("style.xsl"), QStringLiteral("in.xml"),
                       option, QStringLiteral("p=") + value});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(QString::fromUtf8(r.out), u'[' + expected + u']');
}

void TestCli::outputFileAndEncoding()
{
    // The euro sign is written as its UTF-8 bytes. The hex escape ends at "<", which is no hex
    // digit; a letter from a to f there would be taken into it.
    write(QStringLiteral("in.xml"), "<r>日本語 \xe2\x82\xac</r>");
    write(QStringLiteral("style.xsl"),
          kStylesheetHead.toUtf8()
              + "<xsl:template match=\"/\"><out><xsl:value-of select=\"r\"/></out></xsl:template>"
                "</xsl:stylesheet>");
    const QStringList apply {QStringLiteral("--apply"), QStringLiteral("style.xsl"),
                             QStringLiteral("in.xml")};
    const Run toStdout = run(apply);
    QCOMPARE(toStdout.exitCode, 0);
    const Run toFile = run(apply + QStringList {QStringLiteral("-o"), QStringLiteral("out.xml")});
    QCOMPARE(toFile.exitCode, 0);
    // With -o the result goes to the file alone; the comparison below then asks for the same bytes
    // that standard output got.
    QVERIFY(toFile.out.isEmpty());
    QFile written(m_files->filePath(QStringLiteral("out.xml")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), toStdout.out);

    // The euro sign is not in Shift_JIS: a character reference, as saving writes it.
    const Run sjis = run(apply + QStringList {QStringLiteral("--encoding"), QStringLiteral("Shift_JIS")});
    QCOMPARE(sjis.exitCode, 0);
    // The option changes the declaration along with the bytes, so the output still says how it is
    // to be read.
    QVERIFY(sjis.out.startsWith("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"));
    // The three Japanese characters become two bytes each, and the euro sign, U+20AC, becomes its
    // decimal reference 8364.
    QVERIFY2(sjis.out.contains("<out>\x93\xfa\x96\x7b\x8c\xea &#8364;</out>"), sjis.out.constData());
}

void TestCli::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrPattern");

    const QString ok = QStringLiteral("ok.xsl");
    // Exit code 2 stands for a command line that cannot be used, and 1 for a run that was started
    // and failed. The messages for the first kind start with the program's name or name the
    // option, those for the second mostly start with the file.
    QTest::newRow("no XML") << QStringList {"--apply", ok} << 2 << "^tolvane: ";
    QTest::newRow("two XML") << QStringList {"--apply", ok, "in.xml", "in.xml"} << 2 << "^tolvane: ";
    // The short option was given, but the message is expected to use the long name.
    QTest::newRow("-o without --apply") << QStringList {"-o", "x", "in.xml"} << 2 << "--output";
    // An equals sign is there but the name before it is empty, which is refused just like a
    // missing sign.
    QTest::newRow("--param without a name") << QStringList {"--apply", ok, "in.xml", "--param", "=v"}
                                            << 2 << "NAME=VALUE";
    QTest::newRow("--param without =") << QStringList {"--apply", ok, "in.xml", "--param", "p"} << 2
                                       << "NAME=VALUE";
    QTest::newRow("unknown encoding") << QStringList {"--apply", ok, "in.xml", "--encoding", "no-such"}
                                      << 2 << "no-such";
    QTest::newRow("missing stylesheet") << QStringList {"--apply", "none.xsl", "in.xml"} << 1
                                        << "^none\\.xsl: .*cannot be read";
    QTest::newRow("not an XSLT stylesheet") << QStringList {"--apply", "in.xml", "in.xml"} << 1
                                            << "^in\\.xml:1: ";
    // The pattern wants the colon and space directly after the line number: a runtime error has no
    // column, and none may be made up.
    QTest::newRow("runtime error, line without column")
        << QStringList {"--apply", "runtime.xsl", "in.xml"} << 1 << "^runtime\\.xsl:3: .*Unregistered function";
    QTest::newRow("stylesheet ends the run")
        << QStringList {"--apply", "terminate.xsl", "in.xml"} << 1 << "stop here";
    // After "--" the "-o" is a file name and no option. No such file exists, so the run fails with
    // 1 and names it, where a misread option would give 2.
    QTest::newRow("a file named like an option after --")
        << QStringList {"--apply", ok, "--", "-o"} << 1 << "^-o: ";
}

void TestCli::failures()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrPattern);
    // All the files are written for every row; the arguments decide which of them are used.
    write(QStringLiteral("in.xml"), "<r/>");
    write(QStringLiteral("ok.xsl"),
          kStylesheetHead.toUtf8() + "<xsl:template match=\"/\"><a/></xsl:template></xsl:stylesheet>");
    write(QStringLiteral("runtime.xsl"),
          kStylesheetHead.toUtf8()
              + "<xsl:template match=\"/\">\n"
                "<xsl:value-of select=\"exsl:nope()\"/></xsl:template></xsl:stylesheet>");
    write(QStringLiteral("terminate.xsl"),
          kStylesheetHead.toUtf8()
              + "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop here</xsl:message>"
                "</xsl:template></xsl:stylesheet>");
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    // A failed run leaves standard output empty, so a pipe gets no partial result.
    QVERIFY(r.out.isEmpty());
    // With the multiline option "^" matches at the start of any line, so other messages may come
    // before the expected one.
    QVERIFY2(QRegularExpression(stderrPattern, QRegularExpression::MultilineOption).match(r.err).hasMatch(),
             qPrintable(r.err));
}

void TestCli::parseErrorPointsWhereTheEngineDoes()
{
    const QByteArray bad = "<r>\n  <x>\n</r>\n";
    write(QStringLiteral("bad.xml"), bad);
    write(QStringLiteral("ok.xsl"),
          kStylesheetHead.toUtf8() + "<xsl:template match=\"/\"/>\n<oops></xsl:stylesheet>");
    xml::Document doc;
    QVERIFY(!doc.loadXML(QString::fromUtf8(bad)));
    const xml::ParseError e = doc.parseError();
    // The expected text below contains both numbers, so the comparison needs an error that really
    // has a place.
    QVERIFY(e.line > 0 && e.linepos > 0);

    const Run r = run({QStringLiteral("--apply"), QStringLiteral("ok.xsl"), QStringLiteral("bad.xml")});
    QCOMPARE(r.exitCode, 1);
    // Both files are reported, as Ctrl+G reports both panes.
    const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The XML file is reported first, though the stylesheet comes first on the command line. Its
    // line must carry the same line, column and reason that the engine gave in this process.
    QCOMPARE(lines[0],
             QStringLiteral("bad.xml:%1:%2: error: %3").arg(e.line).arg(e.linepos).arg(e.reason));
    QVERIFY2(QRegularExpression(QStringLiteral("^ok\\.xsl:3:\\d+: error: ")).match(lines[1]).hasMatch(),
             qPrintable(lines[1]));
}

void TestCli::refusesTheNetworkAndFileWrites_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("written");

    // PORT is replaced by the listener's port when the test runs, since that is known only then.
    QTest::newRow("http import") << QByteArray("<xsl:import href=\"http://127.0.0.1:PORT/a.xsl\"/>")
                                 << QString();
    QTest::newRow("http include") << QByteArray("<xsl:include href=\"http://127.0.0.1:PORT/a.xsl\"/>")
                                  << QString();
    // Secondary documents go into the output folder only.
    QTest::newRow("exsl:document writes a file outside the output folder")
        << QByteArray("<xsl:template match=\"/\"><exsl:document href=\"../written.txt\">x"
                      "</exsl:document></xsl:template>")
        << "../written.txt";
}

void TestCli::refusesTheNetworkAndFileWrites()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, written);
    QTcpServer listener;
    // Port 0 lets the system choose a free one, so test runs side by side do not collide.
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    int attempts = 0;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        // Each connection is counted and dropped at once, so a child that did connect would get an
        // error quickly and not wait for an answer.
        while (QTcpSocket* s = listener.nextPendingConnection()) {
            ++attempts;
            s->abort();
            s->deleteLater();
        }
    });
    body.replace("PORT", QByteArray::number(listener.serverPort()));
    write(QStringLiteral("in.xml"), "<r/>");
    write(QStringLiteral("style.xsl"), kStylesheetHead.toUtf8() + body + "</xsl:stylesheet>");

    // The child runs while this thread serves the listener.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY and without a platform chosen in the environment, the child has to manage
    // with no window system even when the test itself is run on a desktop.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_files->path());
    p.start(QStringLiteral(TOLVANE_EXE), {QStringLiteral("--apply"), QStringLiteral("style.xsl"),
                                          QStringLiteral("in.xml")});
    QVERIFY(p.waitForStarted());
    // The wait runs the event loop, so newConnection is delivered while the child is still
    // working. A blocking waitForFinished would leave the listener unserved.
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 60000);
    // One more pass takes in a connection that arrived just as the child ended, before the count
    // is checked.
    QCoreApplication::processEvents();
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(!p.readAllStandardError().isEmpty());
    // The refusal must come before any connection is made: a nonzero exit code alone could also
    // mean that the child connected and got no stylesheet. The next check covers a connection that
    // arrived but was not yet taken from the queue.
    QCOMPARE(attempts, 0);
    QVERIFY(!listener.hasPendingConnections());
    // The child worked in this folder, so "../written.txt" names the same place for both, one
    // level above it. The import and include rows have no file to look for.
    if (!written.isEmpty())
        QVERIFY(!QFileInfo::exists(m_files->filePath(written)));
}

TOLVANE_GUI_TEST_MAIN(TestCli)
#include "test_cli.moc"
