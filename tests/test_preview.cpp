// The result window's rendered view: what it renders, what it refuses, and that it follows the
// text. The pages are real web engine pages, checked from a script world of their own.
#include "MainWindowTest.h"
#include "core/transform/ApplyStylesheet.h"
#include "core/transform/ResultFile.h"
#include "frmMainTestAccess.h"
#include "gui/panes/TextPane.h"
#include "gui/preview/PreviewPlugin.h"
#include "gui/result/ResultPreview.h"

#include <QAction>
#include <QTemporaryDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTcpServer>

namespace {

// The folder comes from TOLVANE_TEST_DATA; with the variable unset the path shrinks to "/preview"
// and the pages' relative files are not found.
QString fixtureFolder()
{
    return qEnvironmentVariable("TOLVANE_TEST_DATA") + QStringLiteral("/preview");
}

// A stylesheet whose one template writes body; output names the xsl:output element, if any.
QString stylesheet(const QString& body, const QString& output = QStringLiteral(
                                            "<xsl:output method=\"html\"/>"))
{
    // Both arguments are spliced in as they are, so they must be well-formed XML. The xsl prefix
    // is declared on the root, which lets body hold instructions such as xsl:for-each next to
    // plain elements.
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">")
        + output + QStringLiteral("<xsl:template match=\"/\">") + body
        + QStringLiteral("</xsl:template></xsl:stylesheet>");
}

}  // namespace

// The desktop's opener on PATH, in place of a browser: it notes what it was given.
class BrowserStub {
public:
    // PATH is saved before the constructor's body changes it, so the destructor can put the same
    // bytes back.
    BrowserStub() : m_path(qgetenv("PATH"))
    {
        QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
        script.open(QIODevice::WriteOnly);
        // $0 is the script's own path, so the notes land beside it as xdg-open.opened, one
        // appended line per call.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.opened\"\n");
        script.close();
        // A file made by QFile has no execute permission; without it the search along PATH would
        // pass the script over.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The temporary folder goes in front, so this xdg-open is found before an installed one,
        // while the rest of PATH still serves the other programs.
        qputenv("PATH", m_bin.path().toLocal8Bit() + ':' + m_path);
    }
    // This body runs before the members are destroyed, so PATH stops naming the temporary folder
    // before that folder is deleted.
    ~BrowserStub() { qputenv("PATH", m_path); }
    QStringList opened() const
    {
        // No file yet means nothing was opened: the empty list lets a caller poll until the opener
        // has run.
        QFile f(m_bin.filePath(QStringLiteral("xdg-open.opened")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Each note ends in a line feed, so "/a.html\n" would split into two parts; dropping the
        // empty one leaves a list whose size is the number of calls.
        return QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_bin;
    QByteArray m_path;
};

// A loopback listener that counts every connection made to it.
class ConnectionCounter : public QTcpServer {
public:
    ConnectionCounter()
    {
        // Without a port given the system picks a free one. Tests check isListening() and then
        // build their URLs from serverPort().
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time. The count moves only while the event loop runs, which is why tests wait before
            // they read it.
            while (QTcpSocket* s = nextPendingConnection()) {
                ++attempts;
                s->close();
            }
        });
    }
    int attempts = 0;
};

// QTest calls init() before and cleanup() after each test function, and again for each row of its
// _data function, so every row gets a fresh main window and cleared settings.
class TestPreview : public MainWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void outputMethod_data();
    void outputMethod();
    void xhtmlMethodIsNotXslt10();
    void baseFolder_data();
    void baseFolder();

    void relativeFilesRender_data();
    void relativeFilesRender();
    void networkIsRefused();
    void scriptsCannotReachTheNetwork();
    void javaScript_data();
    void javaScript();
    void largeOutputShowsItsEnd();
    void sameDocumentKeepsScroll();
    void followsEditsOfTheText();
    void otherOutputIsNotRendered_data();
    void otherOutputIsNotRendered();
    void viewsAreRemembered();
    void openInBrowser();
    void missingModuleSaysSo();

private:
    // Ctrl+G in the main window with the preview shown; true once the page has loaded.
    bool applyAndLoad(const QString& xsl, const QString& xml = QStringLiteral("<doc/>"));
    // Goes through resultWindow(), which makes the window when there is none;
    // existingResultWindow() gives null in that case.
    ResultPreview* preview() { return m_w->resultWindow()->preview; }
    QVariant evaluate(const QString& script);
};

void TestPreview::init()
{
    // Cleared before the window opens: the shown tab and the JavaScript switch are remembered
    // between windows, and a value left by an earlier test would change what this one starts with.
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).clear();
    openMainWindow();
    // A document with a file: relative URLs resolve against the fixture folder.
    m_w->mstrXMLPath = fixtureFolder() + QStringLiteral("/doc.xml");
}

void TestPreview::cleanup()
{
    closeMainWindow();
}

// Works in two ways. With a result window already there, its preview is brought to the front and
// watched before the key press, as the new output renders at once. Without one, the key press
// makes the window, and switching to the preview tab starts the load.
bool TestPreview::applyAndLoad(const QString& xsl, const QString& xml)
{
    controls(*m_w).txtXML->setText(xml);
    controls(*m_w).txtXSL->setText(xsl);
    frmDebug* result = m_w->existingResultWindow();
    if (result)
        result->tabViews->setCurrentIndex(1);
    std::unique_ptr<QSignalSpy> loaded;
    if (result)
        loaded = std::make_unique<QSignalSpy>(result->preview, &ResultPreview::loadFinished);
    // Ctrl+G is a shortcut of the main window, which the result window took the focus from.
    m_w->activateWindow();
    // The shortcut fires only in the active window, so a key sent earlier could be lost.
    if (!QTest::qWaitForWindowActive(m_w.get()))
        return false;
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    result = m_w->existingResultWindow();
    if (!result)
        return false;
    if (!loaded) {
        // The first output went to the text view; the preview renders it when shown.
        loaded = std::make_unique<QSignalSpy>(result->preview, &ResultPreview::loadFinished);
        result->tabViews->setCurrentIndex(1);
    }
    // A preview that could not start has no page and would never signal a load; its message is
    // logged instead of waiting out the time limit.
    if (!result->preview->page()) {
        qWarning("no page: %s", qPrintable(result->preview->messageText()));
        return false;
    }
    if (!loaded->wait(30000)) {
        qWarning("the page did not load");
        return false;
    }
    // The signal carries whether the load succeeded, so a page that finished with an error gives
    // false here.
    return loaded->last().value(0).toBool();
}

// Needs a loaded page, as it uses page() unchecked. Without an answer the result is an invalid
// QVariant, which reads as 0 or an empty string in the callers' comparisons.
QVariant TestPreview::evaluate(const QString& script)
{
    QVariant value;
    bool done = false;
    // The answer arrives later through the callback, which writes to the locals above; the wait
    // below keeps the event loop running until done is set.
    preview()->page()->runScript(script, [&](const QVariant& v) {
        value = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning("no answer from the page to %s", qPrintable(script));
    return value;
}

void TestPreview::outputMethod_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("method");
    const int html = int(xml::OutputMethod::Html);
    const int xhtml = int(xml::OutputMethod::Xhtml);
    const int xmlMethod = int(xml::OutputMethod::Xml);
    const int text = int(xml::OutputMethod::Text);
    const QString xhtmlRoot = QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\"/>");
    // A method that is named wins over the root element: with "text" even an html root stays text.
    QTest::newRow("html") << "<xsl:output method=\"html\"/>" << "<p/>" << html;
    QTest::newRow("text") << "<xsl:output method=\"text\"/>" << "<html/>" << text;
    QTest::newRow("xml named, html root") << "<xsl:output method=\"xml\"/>" << "<html/>"
                                          << xmlMethod;
    // The exception to that: a named "xml" becomes Xhtml when the root html element is in the
    // XHTML namespace, while the same element without the namespace stays Xml.
    QTest::newRow("xml named, XHTML root") << "<xsl:output method=\"xml\"/>" << xhtmlRoot
                                           << xhtml;
    // With no xsl:output the root decides: html in no namespace, in upper or lower case, gives
    // Html, and other roots give Xml or, in the XHTML namespace, Xhtml.
    QTest::newRow("none, html root") << "" << "<html><body/></html>" << html;
    QTest::newRow("none, HTML root") << "" << "<HTML/>" << html;
    QTest::newRow("none, XHTML root") << "" << xhtmlRoot << xhtml;
    QTest::newRow("none, other root") << "" << "<page/>" << xmlMethod;
    // An xsl:output that names no method counts like none at all, so the root decides here too.
    QTest::newRow("output without method, html root") << "<xsl:output indent=\"yes\"/>"
                                                      << "<html/>" << html;
}

void TestPreview::outputMethod()
{
    QFETCH(QString, output);
    QFETCH(QString, root);
    QFETCH(int, method);
    const transform::RunResult o =
        transform::applyStylesheet("<doc/>", stylesheet(root, output).toUtf8());
    // The kind is compared first, so a stylesheet that failed shows up as a failure and not as a
    // wrong method.
    QCOMPARE(int(o.kind), int(transform::RunResult::Kind::Output));
    QCOMPARE(int(o.method), method);
}

void TestPreview::xhtmlMethodIsNotXslt10()
{
    // "xhtml" is no output method of XSLT 1.0: the engine reports it while compiling, and a
    // stylesheet the engine could not compile cleanly fails.
    const transform::RunResult o = transform::applyStylesheet(
        "<doc/>", stylesheet(QStringLiteral("<html/>"), QStringLiteral("<xsl:output method=\"xhtml\"/>"))
                      .toUtf8());
    QCOMPARE(int(o.kind), int(transform::RunResult::Kind::Failure));
    // The text looked for is the engine's own message, so this also checks that failureText()
    // passes it on.
    QVERIFY2(transform::failureText(o).contains(QStringLiteral("invalid value for method: xhtml")), qPrintable(transform::failureText(o)));
}

void TestPreview::baseFolder_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("xsl");
    QTest::addColumn<QString>("folder");
    // Each row empties one more of the paths, so the next in rank has to answer: /r/out.html gives
    // /r, and without it /x/doc.xml gives /x. The program folder is returned as it is.
    QTest::newRow("saved result first") << "/r/out.html" << "/x/doc.xml" << "/s/a.xsl" << "/r";
    QTest::newRow("then the XML file") << "" << "/x/doc.xml" << "/s/a.xsl" << "/x";
    QTest::newRow("then the stylesheet") << "" << "" << "/s/a.xsl" << "/s";
    QTest::newRow("else the program folder") << "" << "" << "" << "/program";
}

void TestPreview::baseFolder()
{
    QFETCH(QString, saved);
    QFETCH(QString, xml);
    QFETCH(QString, xsl);
    QFETCH(QString, folder);
    QCOMPARE(transform::resultBaseFolder(saved, xml, xsl, QStringLiteral("/program")), folder);
}

void TestPreview::relativeFilesRender_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("html");
    // The row's name is used by the test: "html" expects the content type text/html, any other
    // name application/xhtml+xml.
    QTest::newRow("html") << "<xsl:output method=\"html\"/>" << "<html>";
    QTest::newRow("xhtml") << "<xsl:output method=\"xml\"/>"
                           << "<html xmlns=\"http://www.w3.org/1999/xhtml\">";
}

void TestPreview::relativeFilesRender()
{
    QFETCH(QString, output);
    QFETCH(QString, html);
    // style.css and pixel.png are named without a folder, so they are found only if the page's
    // base is the folder of the doc.xml that init() set.
    QVERIFY(applyAndLoad(stylesheet(
        html
            + QStringLiteral("<head><link rel=\"stylesheet\" href=\"style.css\"/></head><body>"
                             "<p id=\"box\">x</p><img id=\"img\" src=\"pixel.png\"/></body></html>"),
        output)));
    QCOMPARE(evaluate(QStringLiteral("document.contentType")).toString(),
             QLatin1String(QTest::currentDataTag()) == QLatin1String("html")
                 ? QStringLiteral("text/html")
                 : QStringLiteral("application/xhtml+xml"));
    // Unstyled text would be black, rgb(0, 0, 0), so this colour shows that the style sheet was
    // read and applied.
    QCOMPARE(evaluate(QStringLiteral(
                 "getComputedStyle(document.getElementById('box')).color")).toString(),
             QStringLiteral("rgb(1, 2, 3)"));
    // An image that failed to load has a natural width of 0; the fixture's is 3 pixels wide.
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('img').naturalWidth")).toInt(), 3);
    // Reading local files must not be counted among the refusals.
    QVERIFY(preview()->refusedRequests().isEmpty());
}

void TestPreview::networkIsRefused()
{
    ConnectionCounter listener;
    // A listener that is not listening would count 0 connections whatever the page did, and the
    // test would prove nothing.
    QVERIFY(listener.isListening());
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    // The same port serves for https: the listener speaks no TLS, but the attempt to connect alone
    // would be counted.
    const QString https = QStringLiteral("https://127.0.0.1:%1").arg(listener.serverPort());
    const QStringList urls = {http + QStringLiteral("/remote.css"),
                              http + QStringLiteral("/remote.png"),
                              https + QStringLiteral("/secure.png")};
    QVERIFY(applyAndLoad(stylesheet(
        QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"/></head><body>"
                       "<p id=\"box\">x</p><img src=\"%2\"/><img src=\"%3\"/></body></html>")
            .arg(urls[0], urls[1], urls[2]))));
    // Gives a connection that got out the time to reach the listener, whose signal needs the event
    // loop.
    QTest::qWait(300);
    QCOMPARE(listener.attempts, 0);
    QStringList refused;
    for (const QUrl& u : preview()->refusedRequests())
        refused.append(u.toString());
    // The requests may go out in any order. Sorting both lists makes them comparable and still
    // shows a missing, extra or repeated URL.
    refused.sort();
    QStringList expected = urls;
    expected.sort();
    QCOMPARE(refused, expected);
    QVERIFY2(preview()->statusText().contains(QStringLiteral("3 件")),
             qPrintable(preview()->statusText()));
    // The page itself rendered.
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('box').textContent")).toString(),
             QStringLiteral("x"));
}

void TestPreview::scriptsCannotReachTheNetwork()
{
    ConnectionCounter listener;
    QVERIFY(listener.isListening());
    // Switched on before the page loads, as its script has to run. This also makes the result
    // window, so applyAndLoad() takes the way for an existing one.
    m_w->resultWindow()->mnuJavaScript->trigger();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
    QVERIFY(applyAndLoad(stylesheet(
        QStringLiteral("<html><body><script>"
                       "try { new WebSocket('ws://%1/socket'); } catch (e) {}"
                       "try { new WebSocket('wss://%1/secure'); } catch (e) {}"
                       "fetch('http://%1/fetched').catch(function () {});"
                       "</script></body></html>")
            .arg(host))));
    QTest::qWait(500);
    QCOMPARE(listener.attempts, 0);
    QStringList refused;
    for (const QUrl& u : preview()->refusedRequests())
        refused.append(u.toString());
    refused.sort();
    // Written in sorted order: "http" comes before "ws", and "ws:" before "wss" because a colon
    // sorts before an s.
    QCOMPARE(refused, (QStringList {QStringLiteral("http://%1/fetched").arg(host),
                                    QStringLiteral("ws://%1/socket").arg(host),
                                    QStringLiteral("wss://%1/secure").arg(host)}));
}

void TestPreview::javaScript_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("title");
    QTest::newRow("off by default") << false << "static";
    QTest::newRow("turned on") << true << "ran";
}

void TestPreview::javaScript()
{
    QFETCH(bool, enabled);
    QFETCH(QString, title);
    const QString xsl = stylesheet(QStringLiteral(
        "<html><head><title>static</title></head>"
        "<body><script>document.title = 'ran';</script></body></html>"));
    // Both rows first load with JavaScript off, which checks the default before one of them
    // changes it.
    QVERIFY(applyAndLoad(xsl));
    frmDebug* result = m_w->existingResultWindow();
    QVERIFY(!result->mnuJavaScript->isChecked());
    if (enabled) {
        // Switching JavaScript on loads the page again by itself, without another Ctrl+G; the spy
        // has to exist before the trigger to see that load.
        QSignalSpy loaded(preview(), &ResultPreview::loadFinished);
        result->mnuJavaScript->trigger();
        QVERIFY(loaded.wait(30000));
    }
    // The row with JavaScript off gets its answer as well: the switch stops the page's own
    // scripts, not the ones run through evaluate().
    QCOMPARE(evaluate(QStringLiteral("document.title")).toString(), title);
}

void TestPreview::largeOutputShowsItsEnd()
{
    QString xml = QStringLiteral("<rows>");
    const int rows = 130000;
    for (int i = 0; i < rows; ++i)
        xml += QStringLiteral("<r>%1</r>").arg(i);
    xml += QStringLiteral("</rows>");
    QVERIFY(applyAndLoad(
        stylesheet(QStringLiteral("<html><body><table><xsl:for-each select=\"rows/r\"><tr><td>"
                                  "row <xsl:value-of select=\".\"/> of a long table</td></tr>"
                                  "</xsl:for-each></table></body></html>")),
        xml));
    // Checks that the output is as large as meant. A row is 38 characters and its number, so
    // 130,000 rows come to about 5.6 million.
    QVERIFY(m_w->existingResultWindow()->txtResult->length() > 5 * 1000 * 1000);
    // The last row carries the number 129999; finding it in the page shows that nothing was cut
    // off at the end.
    QCOMPARE(evaluate(QStringLiteral("document.querySelector('tr:last-child').textContent"))
                 .toString(),
             QStringLiteral("row %1 of a long table").arg(rows - 1));
}

void TestPreview::sameDocumentKeepsScroll()
{
    // At 5000 pixels the page is far taller than the view, so a scroll position of 1200 can be
    // reached.
    const QString xsl = stylesheet(
        QStringLiteral("<html><body><div style=\"height: 5000px\">tall</div></body></html>"));
    QVERIFY(applyAndLoad(xsl));
    evaluate(QStringLiteral("window.scrollTo(0, 1200)"));
    QVERIFY(QTest::qWaitFor(
        [&] { return preview()->page() && evaluate(QStringLiteral("window.scrollY")).toInt() == 1200; },
        5000));
    QTest::qWait(200);  // the position reaches the window through the engine
    // The same stylesheet and input give the same text. The page loads anew, which would start at
    // the top if the position were not carried over.
    QVERIFY(applyAndLoad(xsl));
    // Polled, because the position may be set only after the load has been reported.
    QVERIFY(QTest::qWaitFor(
        [&] { return evaluate(QStringLiteral("window.scrollY")).toInt() == 1200; }, 5000));
}

void TestPreview::followsEditsOfTheText()
{
    QVERIFY(applyAndLoad(stylesheet(QStringLiteral("<html><head><title>before</title></head>"
                                                   "<body/></html>"))));
    frmDebug* result = m_w->existingResultWindow();
    result->tabViews->setCurrentIndex(0);
    // Made after the first load, so it counts only loads caused by the edits below.
    QSignalSpy loaded(preview(), &ResultPreview::loadFinished);
    result->txtResult->setFocus();
    // Selects the whole text, so the typed page replaces the old one instead of being added to it.
    QTest::keyClick(result->txtResult, Qt::Key_A, Qt::ControlModifier);
    testsupport::typeText(result->txtResult,
                          QStringLiteral("<html><head><title>after</title></head></html>"));
    result->tabViews->setCurrentIndex(1);
    // Not at every key: once, after the typing paused.
    QVERIFY(loaded.wait(30000));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("after"));
}

void TestPreview::otherOutputIsNotRendered_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("text") << "<xsl:output method=\"text\"/>";
    QTest::newRow("xml") << "<xsl:output method=\"xml\"/>";
}

void TestPreview::otherOutputIsNotRendered()
{
    QFETCH(QString, output);
    controls(*m_w).txtXML->setText(QStringLiteral("<doc/>"));
    controls(*m_w).txtXSL->setText(stylesheet(QStringLiteral("<html>x</html>"), output));
    // applyAndLoad() is of no use here: it waits for a page, and this output gets a message in
    // place of one.
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    frmDebug* result = m_w->existingResultWindow();
    QVERIFY(result);
    result->tabViews->setCurrentIndex(1);
    QCOMPARE(preview()->messageText(), ResultPreview::notHtmlMessage());
}

void TestPreview::viewsAreRemembered()
{
    frmDebug* result = m_w->resultWindow();
    QCOMPARE(result->tabViews->currentIndex(), 0);
    QVERIFY(!result->mnuJavaScript->isChecked());
    QCOMPARE(result->tabViews->tabText(0), QStringLiteral("テキスト"));
    QCOMPARE(result->tabViews->tabText(1), QStringLiteral("プレビュー"));
    result->tabViews->setCurrentIndex(1);
    result->mnuJavaScript->trigger();
    // With the window gone, the next one can know the tab and the switch only from what was
    // stored.
    delete result;
    result = m_w->resultWindow();
    QCOMPARE(result->tabViews->currentIndex(), 1);
    QVERIFY(result->mnuJavaScript->isChecked());
    // The menu's check mark alone is not enough: the stored value must also have reached the
    // preview that acts on it.
    QVERIFY(result->preview->javaScriptEnabled());
}

void TestPreview::openInBrowser()
{
    // Has to exist before Ctrl+B, since the opener is looked up on PATH when it is started.
    BrowserStub browser;
    controls(*m_w).txtXML->setText(QStringLiteral("<doc/>"));
    controls(*m_w).txtXSL->setText(stylesheet(QStringLiteral("<html><body>日本語</body></html>")));
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    frmDebug* result = m_w->existingResultWindow();
    QVERIFY(result);
    // Ctrl+B is sent to the result window, which must be active for its shortcut to fire.
    result->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(result));
    QTest::keyClick(result, Qt::Key_B, Qt::ControlModifier);
    // The opener is a process of its own and writes its note some time after the key press, so the
    // list is polled.
    QTRY_COMPARE(browser.opened().size(), 1);
    // The noted argument is used directly as a file name, so the opener must have been given a
    // plain path and not a file URL.
    QFile file(browser.opened().first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds the text of the window plus one line end, in the result encoding. The
    // Japanese words in the page make a wrong encoding show.
    QCOMPARE(file.readAll(),
             transform::encodeResultText(result->txtResult->text() + QStringLiteral("\r\n"),
                                         transform::resultEncodingName()));
}

void TestPreview::missingModuleSaysSo()
{
    // The module path is shared by all previews, so the real one is kept to be put back.
    const QString module = ResultPreview::modulePath();
    ResultPreview::setModulePath(QStringLiteral("/nonexistent/tolvane_preview.so"));
    ResultPreview view;
    view.setOutput(QStringLiteral("<html/>"), xml::OutputMethod::Html, fixtureFolder());
    view.show();
    // Put back before the checks: a failed QVERIFY leaves the function at once, and later tests
    // would then look for the module in the wrong place.
    ResultPreview::setModulePath(module);
    QVERIFY(!view.page());
    QVERIFY2(view.messageText().startsWith(QStringLiteral("プレビューを開始できません")),
             qPrintable(view.messageText()));
    // The reason must stay on one line, also where the system's own error text is part of it.
    QVERIFY(!view.messageText().contains(QLatin1Char('\n')));
}

int main(int argc, char** argv)
{
    // Sends the standard paths to test folders, and does so before the application or a window
    // asks for one.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    setUpApplication(app);
    // Set before the first preview is made; the path is a macro that the build has to define.
    ResultPreview::setModulePath(QStringLiteral(TOLVANE_PREVIEW_MODULE));
    TestPreview t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_preview.moc"
