// The preview within bounds: it never takes the program down (a start the engine would refuse
// is refused first, in words; a page process that dies is reported and replaced), nothing
// leaves the machine whatever a page's script tries, and a huge output shows its first part.
#include "gui/main/Application.h"
#include "gui/result/ResultPreview.h"
#include "core/ui/Settings.h"

#include <QAccessible>
#include <QApplication>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <csignal>
#include <unistd.h>

namespace {

QString htmlOf(const QString& body)
{
    return QStringLiteral("<html><head><title>t</title></head><body>") + body
        + QStringLiteral("</body></html>");
}

// A machine address that is not loopback: traffic to it takes the way traffic to any other
// host takes, but never leaves the machine.
QHostAddress outsideAddress()
{
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a;
    return {};
}

}  // namespace

class TestPreviewBounds : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void refusedStartLeavesTheProgram_data();
    void refusedStartLeavesTheProgram();
    void deadPageProcessIsReplaced();
    void webRtcStaysIn();
    void largeOutputShowsItsFirstPart_data();
    void largeOutputShowsItsFirstPart();
    void manyBlocksAreCut_data();
    void manyBlocksAreCut();
    void largePageIsShownOnceRead_data();
    void largePageIsShownOnceRead();
    void screenReaderGetsAQuarter();

private:
    bool showAndLoad(const QString& html, xml::OutputMethod method = xml::OutputMethod::Html);
    QVariant evaluate(const QString& script);

    std::unique_ptr<ResultPreview> m_view;
    QTemporaryDir m_folder;
};

void TestPreviewBounds::init()
{
    appSettings().remove(QStringLiteral("preview/sizeLimit"));
    m_view = std::make_unique<ResultPreview>();
    m_view->resize(640, 480);
}

void TestPreviewBounds::cleanup()
{
    QAccessible::setActive(false);
    m_view.reset();
    appSettings().remove(QStringLiteral("preview/sizeLimit"));
}

bool TestPreviewBounds::showAndLoad(const QString& html, xml::OutputMethod method)
{
    QSignalSpy loaded(m_view.get(), &ResultPreview::loadFinished);
    m_view->setOutput(html, method, m_folder.path());
    m_view->show();
    if (!m_view->messageText().isEmpty()) {
        qWarning("no page: %s", qPrintable(m_view->messageText()));
        return false;
    }
    return QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 60000)
        && loaded.last().at(0).toBool();
}

QVariant TestPreviewBounds::evaluate(const QString& script)
{
    QVariant value;
    bool done = false;
    m_view->page()->runScript(script, [&](const QVariant& v) {
        value = v;
        done = true;
    });
    QTest::qWaitFor([&] { return done; }, 30000);
    return value;
}

void TestPreviewBounds::refusedStartLeavesTheProgram_data()
{
    QTest::addColumn<QStringList>("set");     // NAME=VALUE
    QTest::addColumn<QStringList>("unset");
    QTest::addColumn<QStringList>("says");    // in the preview's line; empty: the page loads
    const QString module = QStringLiteral(TOLVANE_PREVIEW_MODULE);
    if (::geteuid() == 0)
        QTest::newRow("root without the sandbox variable")
            << QStringList {} << QStringList {"QTWEBENGINE_DISABLE_SANDBOX"}
            << QStringList {"root", "QTWEBENGINE_DISABLE_SANDBOX=1"};
    QTest::newRow("module missing")
        << QStringList {"PREVIEW_MODULE=/nonexistent/tolvane_preview.so"} << QStringList {}
        << QStringList {"/nonexistent/tolvane_preview.so", "libqt6webenginewidgets6"};
    QTest::newRow("engine's helper missing")
        << QStringList {"QTWEBENGINE_PROCESS_PATH=/nonexistent/QtWebEngineProcess"}
        << QStringList {} << QStringList {"/nonexistent/QtWebEngineProcess", "libqt6webenginecore6-bin"};
    QTest::newRow("nothing to draw on") << QStringList {"QT_QPA_PLATFORM=minimal"}
                                        << QStringList {} << QStringList {"minimal"};
    QTest::newRow("it can start") << QStringList {} << QStringList {} << QStringList {};
}

// In a process of its own, as the program: where the engine would end the process, the
// preview says why and how to enable it, and the process goes on.
void TestPreviewBounds::refusedStartLeavesTheProgram()
{
    QFETCH(QStringList, set);
    QFETCH(QStringList, unset);
    QFETCH(QStringList, says);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PREVIEW_MODULE"), QStringLiteral(TOLVANE_PREVIEW_MODULE));
    for (const QString& s : set)
        env.insert(s.section(u'=', 0, 0), s.section(u'=', 1));
    for (const QString& u : unset)
        env.remove(u);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(PREVIEW_CHILD), {});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, err.constData());
    QVERIFY2(out.contains("alive\n"), err.constData());
    if (says.isEmpty()) {
        QVERIFY2(out.contains("loaded: 1\n"), out.constData());
        return;
    }
    const qsizetype at = out.indexOf("message: ");
    QVERIFY2(at >= 0, out.constData());
    const QString message = QString::fromUtf8(
        QByteArray::fromHex(out.mid(at + 9, out.indexOf('\n', at) - at - 9)));
    QVERIFY2(message.startsWith(QStringLiteral("プレビューを開始できません: ")), qPrintable(message));
    for (const QString& s : says)
        QVERIFY2(message.contains(s), qPrintable(message));
}

// The page process is killed: the preview says so instead of showing a dead page, and the
// next output is shown by a new one.
void TestPreviewBounds::deadPageProcessIsReplaced()
{
    QVERIFY(showAndLoad(htmlOf(QStringLiteral("<p>一回目</p>"))));
    const qint64 pid = m_view->page()->pageProcessId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->messageText().isEmpty(), 30000);
    QVERIFY2(m_view->messageText().contains(QStringLiteral("強制終了")),
             qPrintable(m_view->messageText()));
    QVERIFY(m_view->messageText().contains(QStringLiteral("次の出力で表示し直します")));

    QVERIFY(showAndLoad(QStringLiteral("<html><head><title>二回目</title></head><body/></html>")));
    QVERIFY(m_view->messageText().isEmpty());
    QCOMPARE(m_view->page()->title(), QStringLiteral("二回目"));
    QVERIFY(m_view->page()->pageProcessId() > 0);
    QVERIFY(m_view->page()->pageProcessId() != pid);
}

// With JavaScript on, a page tries peer connections (its own, and one taken from a frame it
// made) to STUN and TURN servers on an address outside loopback: no candidate is gathered and
// nothing reaches the servers.
void TestPreviewBounds::webRtcStaysIn()
{
    const QHostAddress outside = outsideAddress();
    if (outside.isNull())
        QSKIP("this machine has no address outside loopback");
    QUdpSocket udp;
    QVERIFY(udp.bind(outside, 0));
    int datagrams = 0;
    connect(&udp, &QUdpSocket::readyRead, this, [&] {
        while (udp.hasPendingDatagrams()) {
            udp.receiveDatagram();
            ++datagrams;
        }
    });
    QTcpServer tcp;
    QVERIFY(tcp.listen(outside, 0));
    int connections = 0;
    connect(&tcp, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = tcp.nextPendingConnection()) {
            ++connections;
            s->close();
        }
    });
    const QString stun = QStringLiteral("stun:%1:%2").arg(outside.toString()).arg(udp.localPort());
    const QString turnUdp =
        QStringLiteral("turn:%1:%2?transport=udp").arg(outside.toString()).arg(udp.localPort());
    const QString turnTcp =
        QStringLiteral("turn:%1:%2?transport=tcp").arg(outside.toString()).arg(tcp.serverPort());
    const QString script = QStringLiteral(R"(<script>
var out = {candidates: 0, tried: [], errors: []};
var pending = 0;
function finish() { document.body.setAttribute('data-done', JSON.stringify(out)); }
function settle() { if (--pending == 0) finish(); }
function attempt(Ctor, label) {
  if (typeof Ctor !== 'function') { out.errors.push(label + ': none'); return; }
  out.tried.push(label);
  pending++;
  try {
    var pc = new Ctor({iceServers: [{urls: '%1'},
                                    {urls: ['%2', '%3'], username: 'u', credential: 'p'}]});
    pc.createDataChannel('d');
    pc.onicecandidate = function (e) {
      if (e.candidate && e.candidate.candidate) out.candidates++;
      else if (!e.candidate) settle();
    };
    pc.createOffer().then(function (o) { return pc.setLocalDescription(o); })
      .catch(function (e) { out.errors.push(label + ': ' + e); settle(); });
  } catch (e) { out.errors.push(label + ': ' + e); settle(); }
}
attempt(window.RTCPeerConnection, 'page');
attempt(window.webkitRTCPeerConnection, 'webkit');
var frame = document.createElement('iframe');
document.body.appendChild(frame);
attempt(frame.contentWindow.RTCPeerConnection, 'frame');
if (pending == 0) finish();
</script>)")
                               .arg(stun, turnUdp, turnTcp);
    m_view->setJavaScriptEnabled(true);
    QVERIFY(showAndLoad(htmlOf(QStringLiteral("<p>rtc</p>") + script)));
    QString done;
    QVERIFY(QTest::qWaitFor(
        [&] {
            done = evaluate(QStringLiteral("document.body.getAttribute('data-done')")).toString();
            return !done.isEmpty();
        },
        60000));
    QVERIFY2(done.contains(QStringLiteral("\"candidates\":0")), qPrintable(done));
    // Whatever got through reached the servers by now: the gathering ended.
    QCoreApplication::processEvents();
    QCOMPARE(datagrams, 0);
    QCOMPARE(connections, 0);
}

void TestPreviewBounds::largeOutputShowsItsFirstPart_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<qlonglong>("limit");  // 0: the default
    QTest::addColumn<bool>("cut");
    QTest::newRow("over a set limit") << 4000 << 65536LL << true;
    QTest::newRow("under a set limit") << 100 << 65536LL << false;
    QTest::newRow("over the default") << 300000 << 0LL << true;
}

void TestPreviewBounds::largeOutputShowsItsFirstPart()
{
    QFETCH(int, rows);
    QFETCH(qlonglong, limit);
    QFETCH(bool, cut);
    if (limit > 0)
        appSettings().setValue(QStringLiteral("preview/sizeLimit"), limit);
    else
        QCOMPARE(ResultPreview::sizeLimit(), qsizetype(8) * 1024 * 1024);
    QString body = QStringLiteral("<table>");
    for (int i = 0; i < rows; ++i)
        body += QStringLiteral("<tr><td>行 %1 の内容</td></tr>").arg(i);
    body += QStringLiteral("</table><p id=\"end\">終わり</p>");
    QVERIFY(showAndLoad(htmlOf(body)));
    QCOMPARE(!m_view->noticeText().isEmpty(), cut);
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('end') === null")).toBool(), cut);
    QVERIFY(evaluate(QStringLiteral("document.querySelectorAll('td').length")).toInt() > 0);
    if (cut)
        QVERIFY2(m_view->noticeText().contains(QStringLiteral("先頭の")),
                 qPrintable(m_view->noticeText()));
}

void TestPreviewBounds::manyBlocksAreCut_data()
{
    // At a limit of 65,536 bytes, the first 1,365 blocks (one per 48 bytes) are shown; the table
    // element is one of them.
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("row");  // %1: the row's number
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("counted");  // a selector
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("cut");
    const QString table = QStringLiteral("<table>"), end = QStringLiteral("</table>");
    QTest::newRow("cells, two a row") << table << QStringLiteral("<tr><td>%1</td><td>b</td></tr>")
                                      << 1500 << end << QStringLiteral("td") << 1364 << true;
    QTest::newRow("cells, five a row: the whole last row goes")
        << table << QStringLiteral("<tr><td>%1</td><td>b</td><td>c</td><td>d</td><td>e</td></tr>")
        << 700 << end << QStringLiteral("td") << 272 * 5 << true;
    QTest::newRow("headers, upper case, attributes")
        << table << QStringLiteral("<TR><TH scope=row>%1</TH><Td\nclass=c>b</Td></TR>") << 1000
        << end << QStringLiteral("td, th") << 1364 << true;
    QTest::newRow("cells without row tags") << table << QStringLiteral("<td>%1</td>") << 2000 << end
                                            << QStringLiteral("td") << 1364 << true;
    // Five blocks a row; the 1,366th is the cell c of row 272, whose table has no rows.
    QTest::newRow("a row-less table after one with rows")
        << table
        << QStringLiteral("</table><table><tr><td>%1</td></tr></table><table><td>b</td><td>c</td>")
        << 700 << end << QStringLiteral("td") << 272 * 3 + 2 << true;
    QTest::newRow("paragraphs") << QString() << QStringLiteral("<p>%1</p>") << 2000 << QString()
                                << QStringLiteral("p") << 1365 << true;
    // The list, then an item and its division a row: the 1,366th block is item 682.
    QTest::newRow("list items holding divisions")
        << QStringLiteral("<ul>") << QStringLiteral("<li><div>%1</div></li>") << 1000
        << QStringLiteral("</ul>") << QStringLiteral("li") << 682 << true;
    QTest::newRow("inline elements are no blocks")
        << QStringLiteral("<p>") << QStringLiteral("<span>%1</span><b>b</b><a>c</a>") << 1500
        << QStringLiteral("</p>") << QStringLiteral("span") << 1500 << false;
    QTest::newRow("under") << table << QStringLiteral("<tr><td>%1</td><td>b</td></tr>") << 600
                           << end << QStringLiteral("td") << 1200 << false;
    QTest::newRow("thead, tbody and tt are no blocks")
        << table << QStringLiteral("<thead><td>%1</td></thead><tbody><tt>a</tt></tbody>") << 1000
        << end << QStringLiteral("td") << 1000 << false;
}

// Blocks (table cells above all) cost the engine far more than their bytes: a page of many small
// ones is cut in front of the first too many (a cell: its row), and the line above says why.
void TestPreviewBounds::manyBlocksAreCut()
{
    QFETCH(QString, open);
    QFETCH(QString, row);
    QFETCH(int, rows);
    QFETCH(QString, close);
    QFETCH(QString, counted);
    QFETCH(int, shown);
    QFETCH(bool, cut);
    appSettings().setValue(QStringLiteral("preview/sizeLimit"), 65536);
    QString body = open;
    for (int i = 0; i < rows; ++i)
        body += row.arg(i);
    body += close + QStringLiteral("<p id=\"end\">終わり</p>");
    QVERIFY(body.toUtf8().size() < 65536);
    QVERIFY(showAndLoad(htmlOf(body)));
    QCOMPARE(evaluate(QStringLiteral("document.querySelectorAll('%1').length").arg(counted)).toInt(),
             shown);
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('end') === null")).toBool(), cut);
    QCOMPARE(m_view->noticeText().contains(QStringLiteral("段落など")), cut);
    if (cut)
        QVERIFY2(m_view->noticeText().contains(QLocale::system().toString(1365)),
                 qPrintable(m_view->noticeText()));
}

void TestPreviewBounds::largePageIsShownOnceRead_data()
{
    QTest::addColumn<QList<int>>("rows");  // one page after the other
    QTest::addColumn<bool>("javaScript");
    QTest::addColumn<bool>("xhtml");
    // 50,000 rows are about 1.4 MB: read hidden, then shown.
    QTest::newRow("large, small, large") << QList<int> {50000, 10, 50000} << false << false;
    QTest::newRow("small, large, with the page's JavaScript on")
        << QList<int> {10, 50000} << true << false;
    QTest::newRow("XHTML, large, small") << QList<int> {50000, 10} << false << true;
}

// A large page is read hidden and shown once read; whatever came before, every page ends up
// shown whole, with none of our marks left in it.
void TestPreviewBounds::largePageIsShownOnceRead()
{
    QFETCH(QList<int>, rows);
    QFETCH(bool, javaScript);
    QFETCH(bool, xhtml);
    m_view->setJavaScriptEnabled(javaScript);
    for (int n : rows) {
        QString body = QStringLiteral("<table>");
        for (int i = 0; i < n; ++i)
            body += QStringLiteral("<tr><td>行 %1</td></tr>").arg(i);
        body += QStringLiteral("</table><p id=\"end\">終わり</p>");
        const QString page = xhtml
            ? QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title>"
                             "</head><body>")
                + body + QStringLiteral("</body></html>")
            : htmlOf(body);
        QVERIFY(showAndLoad(page, xhtml ? xml::OutputMethod::Xhtml : xml::OutputMethod::Html));
        QVERIFY(m_view->noticeText().isEmpty());
        QCOMPARE(evaluate(QStringLiteral("getComputedStyle(document.documentElement).display"))
                     .toString(),
                 QStringLiteral("block"));
        QVERIFY(evaluate(QStringLiteral("document.getElementById('end').offsetTop")).toInt() > 0);
        QCOMPARE(evaluate(QStringLiteral("document.adoptedStyleSheets.length")).toInt(), 0);
        QCOMPARE(evaluate(QStringLiteral("document.querySelectorAll('td').length")).toInt(), n);
    }
}

// With an assistive technology active, the engine builds the page's accessible tree too, which
// costs more than the page: a quarter of the limit is shown, and the line says why. The same
// output without one is shown whole.
void TestPreviewBounds::screenReaderGetsAQuarter()
{
    appSettings().setValue(QStringLiteral("preview/sizeLimit"), 65536);
    QString body;
    // About 30 kB in 300 blocks: under every limit but the quarter's 16 kB.
    for (int i = 0; i < 300; ++i)
        body += QStringLiteral("<p>段落 %1 の文章、一行に収まるほどの長さのある文で、いくつかの語を"
                               "並べたもの</p>")
                    .arg(i);
    body += QStringLiteral("<p id=\"end\">終わり</p>");
    for (const bool assisted : {false, true}) {
        QAccessible::setActive(assisted);
        if (QAccessible::isActive() != assisted)
            QSKIP("accessibility cannot be made active on this platform (no AT-SPI bridge)");
        QVERIFY(showAndLoad(htmlOf(body)));
        QCOMPARE(evaluate(QStringLiteral("document.getElementById('end') === null")).toBool(),
                 assisted);
        QCOMPARE(m_view->noticeText().contains(QStringLiteral("支援技術")), assisted);
        if (assisted) {
            QVERIFY2(m_view->noticeText().contains(QLocale::system().toString(16384.0 / 1048576, 'f', 1)
                                                   + QStringLiteral(" MB だけ")),
                     qPrintable(m_view->noticeText()));
            const int shown = evaluate(QStringLiteral("document.querySelectorAll('p').length")).toInt();
            QVERIFY2(shown > 100 && shown < 200, qPrintable(QString::number(shown)));
        }
    }
}

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    setUpApplication(app);
    ResultPreview::setModulePath(QStringLiteral(TOLVANE_PREVIEW_MODULE));
    TestPreviewBounds t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_preview_bounds.moc"
