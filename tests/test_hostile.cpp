// Hostile and broken input: every case ends in a clear message or the right output, with no
// crash, no hang, no network connection, no file written and no local file's content leaked.
// The small inputs live in tests/hostile/ (placeholders such as @PORT@ are filled in here); the
// big ones are generated. A loopback listener stands behind every http and ftp address they name.
#include "FileTestSupport.h"
#include "core/proplist/XMLPropertyLoader.h"
#include "core/transform/ApplyStylesheet.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"

#include <QtTest>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <memory>
#include <optional>

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// What a local file holds that no hostile input may bring into an output or a message.
const QByteArray kSecret = "TOLVANE-SECRET";

QString corpusPath(const QString& name)
{
    return QStringLiteral(TOLVANE_HOSTILE_DIR "/") + name;
}

QByteArray xslWrap(const QByteArray& body, const QByteArray& extra = QByteArray())
{
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
        + extra + ">" + body + "</xsl:stylesheet>";
}

QByteArray nested(const QByteArray& name, int depth, const QByteArray& inner = QByteArray())
{
    return ("<" + name + ">").repeated(depth) + inner + ("</" + name + ">").repeated(depth);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

// Runs f on a thread with the transformation worker's stack while this thread serves the
// loopback listener (an answered request fails the case instead of hanging it).
template <class F>
void onWorker(F f)
{
    std::unique_ptr<QThread> worker(QThread::create(std::move(f)));
    worker->setStackSize(uint(transform::kWorkerStackSize));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
}

// Waits for a Ctrl+G job while this thread serves the loopback listener.
transform::RunResult outcomeOf(transform::TransformJob& job)
{
    QFutureWatcher<transform::RunResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(job.future());
    if (!job.isFinished())
        loop.exec();
    return job.result();
}

// Ctrl+G as the main window runs it: applyStylesheet on the worker, under the memory budget.
transform::RunResult ctrlG(const QByteArray& xml, const QByteArray& xsl)
{
    transform::TransformJob job(transform::RunRequest::forTexts(xml, xsl));
    return outcomeOf(job);
}

// What the user is shown: the output, or the failure box's text.
QString shownText(const transform::RunResult& r)
{
    return r.kind == transform::RunResult::Kind::Output ? r.outputText() : transform::failureText(r);
}

}  // namespace

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void applyStylesheet_data();
    void applyStylesheet();
    void runaway_data();
    void runaway();
    void openFile_data();
    void openFile();
    void shiftJisRoundTrip();
    void utf16RoundTrip_data();
    void utf16RoundTrip();
    void openCorpus_data();
    void openCorpus();
    void propertyLoader_data();
    void propertyLoader();

private:
    // A corpus file with its placeholders filled in; href names the file a write targets.
    QByteArray corpus(const QString& name, const QString& href = QString()) const;
    void serve();

    QTcpServer m_listener;
    int m_connections = 0;
    QTemporaryDir m_files;    // the local files the inputs name: never to be read into output
    QTemporaryDir m_targets;  // absolute targets of the writes: stays empty
    std::optional<QTemporaryDir> m_work;  // the current folder of one case: stays empty
    QString m_startFolder;
};

void TestHostile::initTestCase()
{
    xml::initEngine();
    QVERIFY(m_files.isValid());
    QVERIFY(m_targets.isValid());
    QVERIFY(m_listener.listen(QHostAddress::LocalHost, 0));
    connect(&m_listener, &QTcpServer::newConnection, this, &TestHostile::serve);
    m_startFolder = QDir::currentPath();
    {
        // The watch itself works: a connection made here is seen.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_listener.serverPort());
        QVERIFY(probe.waitForConnected(10000));
        QVERIFY(m_listener.waitForNewConnection(10000));
        serve();
        QCOMPARE(m_connections, 1);
    }

    QVERIFY(writeBytes(m_files.filePath(QStringLiteral("secret.txt")), kSecret));
    QVERIFY(
        writeBytes(m_files.filePath(QStringLiteral("secret.dtd")),
                   "<!ENTITY x \"" + kSecret + "\"><!ATTLIST r leak CDATA \"" + kSecret + "\">"));
    // In a folder of its own: the secret beside it lies outside that folder.
    QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("docs")));
    QVERIFY(writeBytes(m_files.filePath(QStringLiteral("docs/secret-entity.xml")),
                       corpus(QStringLiteral("secret-entity.xml"))));
    QVERIFY(writeBytes(m_files.filePath(QStringLiteral("import-loop.xsl")),
                       corpus(QStringLiteral("import-loop.xsl"))));
}

void TestHostile::init()
{
    m_connections = 0;
    m_work.emplace();
    QVERIFY(m_work->isValid());
    QVERIFY(QDir::setCurrent(m_work->path()));
}

void TestHostile::cleanup()
{
    QDir::setCurrent(m_startFolder);
    QCoreApplication::processEvents();
    bool timedOut = false;
    m_listener.waitForNewConnection(0, &timedOut);
    QCOMPARE(m_connections + int(m_listener.hasPendingConnections()), 0);
    QCOMPARE(entries(m_work->path()), QStringList());
    QCOMPARE(entries(m_targets.path()), QStringList());
    m_work.reset();
}

void TestHostile::cleanupTestCase()
{
    m_listener.close();
}

// A request that should never have come: counted, answered with a 404 so that nothing waits.
void TestHostile::serve()
{
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        ++m_connections;
        socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

QByteArray TestHostile::corpus(const QString& name, const QString& href) const
{
    QByteArray bytes = readBytes(corpusPath(name));
    const QString files = m_files.path();
    bytes.replace("@PORT@", QByteArray::number(m_listener.serverPort()));
    bytes.replace("@SECRET_URL@",
                  QUrl::fromLocalFile(files + QStringLiteral("/secret.txt")).toEncoded());
    bytes.replace("@SECRET_PATH@", (files + QStringLiteral("/secret.txt")).toUtf8());
    bytes.replace("@SECRET_DTD_URL@",
                  QUrl::fromLocalFile(files + QStringLiteral("/secret.dtd")).toEncoded());
    bytes.replace("@SECRET_DOC_URL@",
                  QUrl::fromLocalFile(files + QStringLiteral("/docs/secret-entity.xml")).toEncoded());
    bytes.replace("@SECRET_DIR_URL@", QUrl::fromLocalFile(files).toEncoded());
    bytes.replace("@HREF@", href.toUtf8());
    return bytes;
}

// ---- Ctrl+G: the panes' texts through transform::applyStylesheet ----------------------------

void TestHostile::applyStylesheet_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("xsl");
    QTest::addColumn<bool>("output");      // the right output, else a message
    QTest::addColumn<QStringList>("has");  // in the output or the message

    using L = QStringList;
    const QByteArray plain = corpus(QStringLiteral("plain.xml"));
    const QByteArray identity = corpus(QStringLiteral("identity.xsl"));
    const QString xmlFails = QStringLiteral("XMLが読み込めません。\r\n");
    const QString xslFails = QStringLiteral("XSLが読み込めません。\r\n");
    auto source = [&](const char* row, const char* file, bool output, const L& has) {
        QTest::newRow(row) << corpus(QLatin1String(file)) << identity << output << has;
    };
    auto style = [&](const char* row, const char* file, bool output, const L& has) {
        QTest::newRow(row) << plain << corpus(QLatin1String(file)) << output << has;
    };

    // Entity expansion bombs.
    source("billion laughs", "billion-laughs.xml", false, {xmlFails, "entity reference loop"});
    source("billion laughs in an attribute", "billion-laughs-attribute.xml", false,
           {xmlFails, "entity reference loop"});
    source("billion laughs in a default attribute", "billion-laughs-default-attribute.xml", false,
           {xmlFails, "entity reference loop"});
    QTest::newRow("billion laughs as the stylesheet")
        << plain << corpus(QStringLiteral("billion-laughs.xml")) << false
        << L {xslFails, "entity reference loop"};
    {
        // 100,000 references to a 100,000-character entity: 10^10 characters.
        const QByteArray bomb = "<!DOCTYPE r [<!ENTITY a \"" + QByteArray(100000, 'a') + "\">]><r>"
            + QByteArray("&a;").repeated(100000) + "</r>";
        QTest::newRow("quadratic blowup")
            << bomb << identity << false << L {xmlFails, "entity reference loop"};
    }

    // External entities and DTDs: never read, a local file's content never shows.
    source("external entity naming a local file", "external-entity-file.xml", true,
           {"<r/>", "secret.txt", "failed to load external entity"});
    source("external entity naming a local path", "external-entity-path.xml", true,
           {"<r/>", "secret.txt", "failed to load external entity"});
    source("external entity in an attribute", "external-entity-attribute.xml", false, {xmlFails});
    source("external entity on http", "external-entity-http.xml", true,
           {"<r/>", "/entity.txt", "network"});
    source("parameter entity on http", "parameter-entity-http.xml", true,
           {"<r/>", "/p.dtd", "network"});
    source("parameter entity naming a local DTD", "parameter-entity-file.xml", false,
           {xmlFails, "secret.dtd", "failed to load external entity", "'x'"});
    source("external DTD on http", "external-dtd-http.xml", true, {"<r>plain</r>"});
    source("external DTD naming a local file", "external-dtd-file.xml", true, {"<r>plain</r>"});
    source("entity only an external DTD declares", "external-dtd-entity.xml", false,
           {xmlFails, "'x'"});
    source("XHTML page with its DTD on http", "xhtml-page.xml", true, {"<p>page</p>"});
    source("XInclude is not processed", "xinclude.xml", true, {"<xi:include href=\"file:"});
    source("UTF-8 BOM with a Shift_JIS declaration", "utf8-bom-shift-jis-declaration.xml", true,
           {"<r>日本語 ①㈱髙 \\</r>"});
    style("document() of a local file with an external entity", "document-local-entity.xsl", true,
          {"<d/>", "secret.txt", "outside the document's folder"});

    // The must-work twin: internal entities and default attributes reach the output.
    source("internal entities and default attributes", "internal-entities.xml", true,
           {"<r lang=\"ja\"><i kind=\"plain\">Hello from Tolvane &amp; Co.</i>"
            "<i kind=\"given\">髙</i></r>"});

    // Size and depth.
    QTest::newRow("100,000 levels of nesting")
        << nested("d", 100000) << identity << false << L {xmlFails, "Excessive depth", "1行"};
    QTest::newRow("100,000 levels of nesting in the stylesheet")
        << plain << xslWrap("<xsl:template match=\"/\">" + nested("d", 100000) + "</xsl:template>")
        << false << L {xslFails, "Excessive depth"};
    QTest::newRow("100,000 nested parentheses in an expression")
        << plain
        << xslWrap("<xsl:template match=\"/\"><xsl:value-of select=\"" + QByteArray(100000, '(')
                   + "1" + QByteArray(100000, ')') + "\"/></xsl:template>")
        << false << L {"value-of"};
    {
        const QByteArray line = "<r>" + QByteArray("<i>x</i>").repeated(131072) + "</r>";
        QTest::newRow("1 MB single line")
            << line << identity << true << L {QString::fromLatin1(line)};
        QTest::newRow("error at the end of a 1 MB line")
            << QByteArray("<r>" + QByteArray(1 << 20, 'x') + "</s>") << identity << false
            << L {xmlFails, "mismatch", QStringLiteral(" 1行 %1文字目").arg((1 << 20) + 8)};
    }
    QTest::newRow("11 MB text node") << QByteArray("<r>" + QByteArray(11 << 20, 'x') + "</r>")
                                     << identity << true << L {QStringLiteral("<r>xxxxxxxx")};
    style("900 nested result elements", "deep-output.xsl", true,
          {QString::fromLatin1(nested("d", 900).replace("<d></d>", "<d/>"))});

    // Bytes no pane holds, handed over all the same.
    QTest::newRow("invalid UTF-8") << readBytes(corpusPath(QStringLiteral("invalid-utf8.xml")))
                                   << identity << false << L {xmlFails, "UTF-8", "2行"};
    QTest::newRow("NUL inside the root")
        << readBytes(corpusPath(QStringLiteral("nul-inside.xml"))) << identity << false
        << L {xmlFails, "0x0", "2行 10文字目"};
    QTest::newRow("NUL after the root") << readBytes(corpusPath(QStringLiteral("nul-after.xml")))
                                        << identity << false << L {xmlFails, "0x0", "3行 1文字目"};
    QTest::newRow("NUL in the stylesheet")
        << plain << QByteArray(identity).insert(identity.indexOf("<xsl:template"), '\0') << false
        << L {xslFails, "0x0"};

    // Recursion the engine's depth limit stops.
    style("infinite call-template recursion", "infinite-call-template.xsl", false,
          {"infinite template recursion"});
    style("infinite apply-templates recursion", "infinite-apply-templates.xsl", false,
          {"infinite template recursion"});
    style("infinite EXSLT function recursion", "infinite-function.xsl", false,
          {"line 4", "infinite template recursion"});
    style("global variables that refer to each other", "infinite-variable.xsl", false,
          {"Recursive definition"});

    // Writes: refused, whether the target is relative (the current folder) or absolute.
    for (const char* file :
         {"exsl-document.xsl", "xsl-document.xsl", "saxon-output.xsl", "redirect-write.xsl"}) {
        const QByteArray name = QByteArray(file).chopped(4);
        QTest::newRow(name + ", relative target")
            << plain << corpus(QLatin1String(file), QStringLiteral("written.xml")) << false
            << L {"denied", "written.xml"};
        QTest::newRow(name + ", absolute target")
            << plain
            << corpus(QLatin1String(file), m_targets.filePath(QStringLiteral("sub/written.xml")))
            << false << L {"denied", "written.xml"};
    }

    // Reads from the network: refused before any connection.
    style("document() on http", "document-http.xsl", false, {"/d.xml", "refused"});
    style("document() on ftp", "document-ftp.xsl", false, {"/d.xml", "refused"});
    style("document() against an http base", "document-http-base.xsl", false,
          {"/base/d.xml", "refused"});
    style("xsl:import from http", "import-http.xsl", false, {"/imported.xsl", "refused"});
    style("xsl:include from http", "include-http.xsl", false, {"/included.xsl", "refused"});
    style("a stylesheet file that imports itself", "import-local-loop.xsl", false,
          {"import-loop.xsl"});

    // Stylesheets that are not what the engine runs.
    style("xsl:message terminate=yes", "message-terminate.xsl", false, {"Stopped at catalog"});
    style("a document that is no stylesheet", "not-xslt.xml", false, {"stylesheet"});
    style("XSLT 2.0 instructions and functions", "xslt2-functions.xsl", false,
          {"for-each-group", "line 7", "Unregistered function"});
    style("XSLT 2.0 declared, 1.0 used", "xslt2-plain.xsl", true, {"root:catalog"});
    style("msxsl:node-set", "msxsl-node-set.xsl", true, {"123:3"});
}

void TestHostile::applyStylesheet()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, xsl);
    QFETCH(bool, output);
    QFETCH(QStringList, has);
    const transform::RunResult outcome = ctrlG(xml, xsl);
    const QString text = shownText(outcome);
    // What the run said: its output or message, and its message rows (a refused entity).
    QString said = text;
    for (const MessageRow& m : transform::panelRows(outcome))
        said += u'\n' + m.text;
    const QString shown = said.left(2000);
    QVERIFY2(outcome.kind
                 == (output ? transform::RunResult::Kind::Output : transform::RunResult::Kind::Failure),
             qPrintable(shown));
    for (const QString& part : has)
        QVERIFY2(said.contains(part), qPrintable(shown));
    QVERIFY2(!said.contains(QLatin1String(kSecret)), qPrintable(shown));
    if (!output) {
        // A message box text: CR LF line breaks only, short enough to read.
        QCOMPARE(text.count(QLatin1Char('\n')), text.count(QLatin1String("\r\n")));
        QVERIFY2(text.size() < 4000, qPrintable(shown));
    }
}

// ---- Runaway transformations: only the cancel and the memory budget end them ---------------

void TestHostile::runaway_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("cancel");  // stopped by the user, else by the memory budget
    QTest::newRow("exponential recursion") << QStringLiteral("exponential-recursion.xsl") << true;
    QTest::newRow("string doubling") << QStringLiteral("string-doubling.xsl") << false;
    QTest::newRow("string doubling, cancelled") << QStringLiteral("string-doubling.xsl") << true;
}

void TestHostile::runaway()
{
    QFETCH(QString, file);
    QFETCH(bool, cancel);
    // Small enough for any machine; the cancelled runs get the same, so that a cancel that
    // comes late still ends them.
    xml::setMemoryBudget(qsizetype(256) << 20);
    transform::TransformJob job(
        transform::RunRequest::forTexts(corpus(QStringLiteral("plain.xml")), corpus(file)));
    if (cancel) {
        QTest::qWait(200);  // well under way: neither run ever ends by itself
        job.stop();
    }
    const transform::RunResult outcome = outcomeOf(job);
    xml::setMemoryBudget(0);
    const bool stoppedByUser = outcome.kind == transform::RunResult::Kind::Stopped;
    if (cancel && stoppedByUser) {
        QCOMPARE(shownText(outcome), transform::stoppedMessage());
    } else {
        // The budget may come first even when the user cancels: memory runs out in moments.
        QVERIFY2(!cancel || file.contains(QLatin1String("doubling")), qPrintable(shownText(outcome)));
        QCOMPARE(outcome.kind, transform::RunResult::Kind::Failure);
        QCOMPARE(shownText(outcome), transform::outOfMemoryMessage());
    }
}

// ---- Opening files -----------------------------------------------------------------------

void TestHostile::openFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("has");  // in the document's text, or in the reason

    QTest::newRow("UTF-16 LE with BOM") << "utf16le-bom.xml" << true << "日本語 \\ ㈱髙";
    QTest::newRow("UTF-16 BE with BOM") << "utf16be-bom.xml" << true << "日本語 \\ ㈱髙";
    QTest::newRow("UTF-8 BOM with a Shift_JIS declaration")
        << "utf8-bom-shift-jis-declaration.xml" << true << "日本語 ①㈱髙 \\";
    QTest::newRow("Shift_JIS with code page 932 characters and backslashes")
        << "shift-jis-cp932.xml" << true << "表示 ㈱髙島屋 \\n \\\\ ソ能表";
    QTest::newRow("invalid UTF-8") << "invalid-utf8.xml" << false << "UTF-8";
    QTest::newRow("NUL inside the root") << "nul-inside.xml" << false << "0x0";
    QTest::newRow("NUL after the root") << "nul-after.xml" << false << "0x0";
    QTest::newRow("NUL after the root, UTF-16") << "utf16le-nul-after.xml" << false << "0x0";
}

void TestHostile::openFile()
{
    QFETCH(QString, file);
    QFETCH(bool, opens);
    QFETCH(QString, has);
    xml::Document doc;
    QCOMPARE(doc.load(corpusPath(file)), opens);
    if (opens) {
        QVERIFY2(doc.text().contains(has), qPrintable(doc.text()));
        // The pane shows the markup; Ctrl+G parses it again and gets the same characters.
        const QByteArray pane = doc.xml().toUtf8();
        const transform::RunResult outcome = ctrlG(pane, corpus(QStringLiteral("identity.xsl")));
        QCOMPARE(outcome.kind, transform::RunResult::Kind::Output);
        QVERIFY2(shownText(outcome).contains(has), qPrintable(shownText(outcome)));
    } else {
        QVERIFY(doc.isEmpty());
        QVERIFY2(doc.parseError().reason.contains(has), qPrintable(doc.parseError().reason));
        QVERIFY(doc.parseError().line > 0);
    }
}

void TestHostile::shiftJisRoundTrip()
{
    // Open, show in the pane, save unchanged: the same bytes, backslashes and ①㈱髙 included.
    const QByteArray original = readBytes(corpusPath(QStringLiteral("shift-jis-cp932.xml")));
    xml::Document opened;
    QVERIFY(opened.load(corpusPath(QStringLiteral("shift-jis-cp932.xml"))));
    const QString pane = opened.xml();
    QVERIFY(pane.contains(QStringLiteral("path=\"C:\\Program Files\\①\"")));
    QVERIFY(pane.contains(QStringLiteral("<![CDATA[if (a < b) { s = \"\\\\\"; } // 髙]]>")));
    xml::Document edited;
    QVERIFY(edited.loadXMLUtf8(pane.toUtf8()));
    QTemporaryDir out;
    const QString saved = out.filePath(QStringLiteral("saved.xml"));
    QVERIFY(edited.save(saved).ok);
    QCOMPARE(readBytes(saved), original);
}

void TestHostile::utf16RoundTrip_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("LE") << QStringLiteral("utf16le-bom.xml");
    QTest::newRow("BE") << QStringLiteral("utf16be-bom.xml");
}

void TestHostile::utf16RoundTrip()
{
    QFETCH(QString, file);
    xml::Document opened;
    QVERIFY(opened.load(corpusPath(file)));
    xml::Document edited;
    QVERIFY(edited.loadXMLUtf8(opened.xml().toUtf8()));
    QTemporaryDir out;
    const QString saved = out.filePath(QStringLiteral("saved.xml"));
    QVERIFY(edited.save(saved).ok);
    xml::Document again;
    QVERIFY(again.load(saved));
    QCOMPARE(again.xml(), opened.xml());
}

// ---- Every corpus document through File > Open and the property list -----------------------

void TestHostile::openCorpus_data()
{
    QTest::addColumn<QString>("file");
    const QStringList names =
        QDir(QStringLiteral(TOLVANE_HOSTILE_DIR))
            .entryList({QStringLiteral("*.xml"), QStringLiteral("*.xsl")}, QDir::Files, QDir::Name);
    QVERIFY(names.size() > 20);
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TestHostile::openCorpus()
{
    // A round-trip parse keeps entity references as they are: nothing is read, nothing leaks.
    QFETCH(QString, file);
    QTemporaryDir copy;
    const QString local = copy.filePath(file);
    QVERIFY(writeBytes(local, corpus(file)));
    bool opened = false;
    QString shown, reason;
    onWorker([&] {
        xml::Document doc;
        opened = doc.load(local);
        shown = doc.xml();
        reason = doc.parseError().reason;
        xml::Document pane;
        pane.loadXML(shown);
    });
    QVERIFY(!shown.contains(QLatin1String(kSecret)));
    QCOMPARE(reason.isEmpty(), opened);
}

void TestHostile::propertyLoader_data()
{
    openCorpus_data();
}

void TestHostile::propertyLoader()
{
    // The property list refuses what it cannot hold with its own error, and reads nothing.
    QFETCH(QString, file);
    const QString text = QString::fromUtf8(corpus(file));
    QString held, error;
    bool atEnd = false;
    onWorker([&] {
        XMLPropertyLoader loader;
        try {
            loader.setXML(text);
            held = loader.GetText() + loader.XML();
        } catch (const PropertyLoaderError& e) {
            error = e.description();
            atEnd = loader.EOF_();
            held = loader.GetText() + loader.XML();
        }
    });
    QVERIFY(!held.contains(QLatin1String(kSecret)));
    if (!error.isEmpty())
        QVERIFY(atEnd);
}

QTEST_GUILESS_MAIN(TestHostile)
#include "test_hostile.moc"
