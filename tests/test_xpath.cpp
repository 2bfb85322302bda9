// Stylesheet parameters, the XPath panel and the element path at the caret.
#include "MainWindowTest.h"
#include "core/text/XmlTextPaths.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XPathQuery.h"
#include "frmMainTestAccess.h"
#include "gui/main/ParameterDock.h"
#include "gui/main/XPathDock.h"
#include "gui/panes/TextPane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>

namespace {

// Checks how stylesheet parameters reach a transformation, what the XPath panel lists for an
// expression, and which path belongs to a caret position. Most tests put text in the window's
// panes, use a dock or Ctrl+G's command, and read the result back from the dock's table or the
// result window; elementPath() calls the text function directly. The stylesheet list is refreshed
// in the background, so tests must wait for it before they touch its rows. The panel and the
// transformation share one parsed source document, and the parse counter shows whether it was used
// again. Every test starts with empty settings and a new window.
const QString kHead = QStringLiteral(
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
    "xmlns:p=\"urn:p\"><xsl:output method=\"text\"/>");

// A stylesheet with these top-level declarations whose output is body.
QString sheet(const QString& decls, const QString& body)
{
    // The declarations go after xsl:output and before the template, at the top level, where
    // xsl:param makes a stylesheet parameter. The text output method leaves the result without an
    // XML declaration, so tests can compare it with plain strings.
    return kHead + decls + QStringLiteral("<xsl:template match=\"/\">") + body
        + QStringLiteral("</xsl:template></xsl:stylesheet>");
}

// One row of the parameter table as a test writes it. The defaults describe a checked row whose
// value is a plain string.
struct Row {
    QString name, value;
    bool xpath = false;
    bool used = true;
};

// "name=value" (string), "name:=value" (XPath), "-name=value" (unchecked); ';' between rows.
std::vector<Row> rows(const QString& table)
{
    std::vector<Row> out;
    for (QString r : table.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        Row row;
        // The leading '-' is taken off before the name is read: "-a=new" gives the name a, the
        // value new and used = false.
        row.used = !r.startsWith(QLatin1Char('-'));
        if (!row.used)
            r.remove(0, 1);
        // The first '=' splits the row, so a value may contain more of them. In "a:=count(/r/i)"
        // it is at index 2 with ':' before it, so the name is the first character and the row is
        // XPath. In "p:b=set" the character before '=' is b, so the colon stays in the name. A
        // value cannot contain ';', which ends the row.
        const qsizetype eq = r.indexOf(QLatin1Char('='));
        row.xpath = eq > 0 && r[eq - 1] == QLatin1Char(':');
        row.name = r.left(row.xpath ? eq - 1 : eq);
        row.value = r.mid(eq + 1);
        out.push_back(row);
    }
    return out;
}

// 70,000 empty elements first: what follows lies beyond line 65,535.
QString beyond65535(const QString& tail)
{
    QString xml = QStringLiteral("<r>\n");
    for (int i = 0; i < 70000; ++i)
        xml += QStringLiteral("<x/>\n");
    return xml + tail;
}

int caretLine(const TextPane* pane)
{
    return int(pane->text().left(pane->selStart()).count(QLatin1String("\r\n"))) + 1;
}

}  // namespace

// Holds the shared steps of the tests. Qt Test calls init() and cleanup() around each test and
// each data row, so no row sees the panes or documents of the one before.
class TestXPath : public MainWindowTest {
    Q_OBJECT
public:
    // QTEST_MAIN calls initMain() before it creates the application object, so the standard paths
    // already point at test locations when the application starts.
    static void initMain() { QStandardPaths::setTestModeEnabled(true); }

private:
    // Sets the text and starts the refresh at once, then waits until the list is up to date.
    // Setting or reading a row before that could meet the old list. If the wait times out, the
    // macro leaves only this helper: the test is marked failed, but its caller goes on.
    void setStylesheet(const QString& xsl)
    {
        controls(*m_w).txtXSL->setText(xsl);
        controls(*m_w).dockParameters->refresh();
        QTRY_VERIFY(!controls(*m_w).dockParameters->isRefreshing());
    }
    // Every row of the XPath panel as "kind|name|line|value", after the result line.
    QStringList evaluate(const QString& xml, const QString& expr, const QString& prefix = "d")
    {
        // The prefix and the expression are set before evaluate(), which reads them with the
        // pane's text. The rows are collected straight after the call, with no wait.
        controls(*m_w).txtXML->setText(xml);
        controls(*m_w).dockXPath->defaultPrefix()->setText(prefix);
        controls(*m_w).dockXPath->expression()->setText(expr);
        controls(*m_w).dockXPath->evaluate();
        return panelRows();
    }
    // Reads the panel without evaluating again, so a test can compare the rows of several
    // evaluations. Every cell must have an item, since its text is read without a null check.
    QStringList panelRows() const
    {
        QStringList out {controls(*m_w).dockXPath->result()->text()};
        const QTableWidget* t = controls(*m_w).dockXPath->nodes();
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << t->item(r, c)->text();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

private slots:
    void init()
    {
        // Parameter values and the expression history outlast a window, as later tests check.
        // Without this, one test's history would turn up in the next.
        QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).clear();
        openMainWindow();
    }
    void cleanup() { closeMainWindow(); }

    void parameters_data();
    void parameters();
    void badXPathParameterFailsTheRun();
    void parameterList_data();
    void parameterList();
    void unparsableStylesheetKeepsTheList();
    void valuesRememberedPerFile();
    void expressions_data();
    void expressions();
    void doubleClickGoesToTheLine();
    void linesBeyond65535();
    void linesBeyond65535OnTheKeptDocument();
    void keptDocumentSharedWithCtrlG_data();
    void keptDocumentSharedWithCtrlG();
    void history();
    void elementPath_data();
    void elementPath();
    void copyXPathFromTheMenu();
};

void TestXPath::parameters_data()
{
    QTest::addColumn<QString>("decls");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("output");
    // The default is the string 'def', so an output of "def" shows that no value was passed, and
    // anything else shows that the row took effect.
    const QString a = QStringLiteral("<xsl:param name=\"a\" select=\"'def'\"/>");
    const QString va = QStringLiteral("<xsl:value-of select=\"$a\"/>");
    QTest::newRow("default") << a << va << ""
                             << "def";
    QTest::newRow("unchecked keeps the default") << a << va << "-a=new"
                                                 << "def";
    QTest::newRow("string") << a << va << "a=new"
                            << "new";
    // XPath 1.0 has no way to write a string literal that contains both kinds of quote. This value
    // comes through only if strings are passed as they are, not wrapped in quotes and evaluated.
    QTest::newRow("both quotes unchanged") << a << va << "a=it's \"x\" ''"
                                           << "it's \"x\" ''";
    // The same text as in the next row but without the XPath mark: here it must come out as
    // written, there as the count 2.
    QTest::newRow("string that looks like XPath") << a << va << "a=count(/r/i)"
                                                  << "count(/r/i)";
    QTest::newRow("xpath on the source") << a << va << "a:=count(/r/i)"
                                         << "2";
    // The predicate $a[2] works only on a node-set, so the parameter must arrive as nodes and not
    // as their text. The second i holds y.
    QTest::newRow("xpath node-set")
        << a << QStringLiteral("<xsl:value-of select=\"$a[2]\"/>") << "a:=/r/i"
        << "y";
    QTest::newRow("prefixed name") << QStringLiteral("<xsl:param name=\"p:b\">content</xsl:param>")
                                   << QStringLiteral("<xsl:value-of select=\"$p:b\"/>") << "p:b=set"
                                   << "set";
    // One string and one XPath number together: $a gives v and $n + 1 gives 42, so the output is
    // v42.
    QTest::newRow("two rows") << a + QStringLiteral("<xsl:param name=\"n\" select=\"1\"/>")
                              << va + QStringLiteral("<xsl:value-of select=\"$n + 1\"/>")
                              << "a=v;n:=41"
                              << "v42";
}

void TestXPath::parameters()
{
    QFETCH(QString, decls);
    QFETCH(QString, body);
    QFETCH(QString, params);
    QFETCH(QString, output);
    controls(*m_w).txtXML->setText(QStringLiteral("<r><i>x</i><i>y</i></r>"));
    setStylesheet(sheet(decls, body));
    for (const Row& r : rows(params)) {
        // The row must exist before it is set. A name missing from the list fails here and is
        // named in the message, not later as a puzzling output.
        QVERIFY2(controls(*m_w).dockParameters->rowOf(r.name) >= 0, qPrintable(r.name));
        controls(*m_w).dockParameters->setRow(r.name, r.value, r.xpath, r.used);
    }
    m_w->mnuTranslate_Click();
    QVERIFY(m_w->existingResultWindow());
    QCOMPARE(m_w->existingResultWindow()->txtResult->text(), output);
}

void TestXPath::badXPathParameterFailsTheRun()
{
    const QString xml = QStringLiteral("<r/>");
    const QString xsl = sheet(QStringLiteral("<xsl:param name=\"a\"/>"),
                              QStringLiteral("<xsl:value-of select=\"$a\"/>"));
    controls(*m_w).txtXML->setText(xml);
    setStylesheet(xsl);
    // The value is marked as XPath and cannot be parsed. As a string it would be passed through
    // unchanged and the run would succeed.
    controls(*m_w).dockParameters->setRow(QStringLiteral("a"), QStringLiteral("1 +* ("), true,
                                          true);
    m_dialogs->expectInformation();
    m_w->mnuTranslate_Click();
    // A failed run must not open an empty result window. The message has to quote the expression,
    // so the user can tell which value was wrong.
    QVERIFY(!m_w->existingResultWindow());
    const QString message = m_dialogs->calls.back().text;
    QVERIFY2(message.contains(QLatin1String("Invalid expression")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("1 +* (")), qPrintable(message));
    QCOMPARE(controls(*m_w).txtXML->text(), xml);
    QCOMPARE(controls(*m_w).txtXSL->text(), xsl);
}

void TestXPath::parameterList_data()
{
    QTest::addColumn<QString>("xsl");
    QTest::addColumn<QString>("expected");  // "name=default" rows, ';' between
    // A select expression is shown as written. Content is shown with its white space collapsed, so
    // "  some\n  text " becomes "some text", and a parameter with neither shows an empty default.
    QTest::newRow("select and content")
        << sheet(QStringLiteral("<xsl:param name=\"a\" select=\"/r/@x\"/>"
                                "<xsl:param name=\"p:b\">  some\n  text </xsl:param>"
                                "<xsl:param name=\"c\"/>"),
                 QString())
        << "a=/r/@x;p:b=some text;c=";
    QTest::newRow("markup as content")
        << sheet(QStringLiteral("<xsl:param name=\"t\"><b>x</b>y</xsl:param>"), QString())
        << "t=<b>x</b>y";
    // The default is 102 characters long: 100 times z and two quotes. The expected text keeps
    // kShortDefaultChars of them, which is the opening quote and one z fewer than that, followed
    // by the ellipsis.
    QTest::newRow("long default shortened")
        << sheet(QStringLiteral("<xsl:param name=\"l\" select=\"'%1'\"/>")
                     .arg(QString(100, QLatin1Char('z'))),
                 QString())
        << QStringLiteral("l='%1…").arg(QString(xml::kShortDefaultChars - 1, QLatin1Char('z')));
    // A parameter inside a template is local to it and cannot be set from outside, so it has no
    // place in the list.
    QTest::newRow("template params are not listed")
        << sheet(QString(), QStringLiteral("<xsl:param name=\"inner\"/>")) << "";
    QTest::newRow("no stylesheet") << "<html/>"
                                   << "";
}

void TestXPath::parameterList()
{
    QFETCH(QString, xsl);
    QFETCH(QString, expected);
    // Through the pane: the list follows a short moment after the text stops changing.
    controls(*m_w).txtXSL->setText(xsl);
    // No refresh() is called here, unlike in setStylesheet(), so this also covers the refresh that
    // the text change starts by itself.
    QTRY_VERIFY(!controls(*m_w).dockParameters->isRefreshing());
    const QTableWidget* t = controls(*m_w).dockParameters->table();
    QStringList got;
    for (int r = 0; r < t->rowCount(); ++r)
        got << t->item(r, ParameterDock::Name)->text() + QLatin1Char('=')
                + t->item(r, ParameterDock::Default)->text();
    QCOMPARE(got.join(QLatin1Char(';')), expected);
    // The status line stays empty for every row, also for "<html/>": text that is well-formed but
    // no stylesheet gives an empty list, not an error.
    QVERIFY(controls(*m_w).dockParameters->status()->text().isEmpty());
}

void TestXPath::unparsableStylesheetKeepsTheList()
{
    setStylesheet(sheet(QStringLiteral("<xsl:param name=\"a\"/>"), QString()));
    controls(*m_w).dockParameters->setRow(QStringLiteral("a"), QStringLiteral("kept"), false, true);
    // The text ends inside an attribute, as it does while someone is typing. Dropping the rows at
    // that moment would lose the values already entered.
    setStylesheet(kHead + QStringLiteral("<xsl:param name="));
    QCOMPARE(controls(*m_w).dockParameters->table()->rowCount(), 1);
    QVERIFY(!controls(*m_w).dockParameters->status()->text().isEmpty());
    QCOMPARE(controls(*m_w).dockParameters->checkedParams().size(), size_t(1));
    // Fixed again: the row keeps its value; すべて解除 clears every check.
    setStylesheet(
        sheet(QStringLiteral("<xsl:param name=\"a\"/><xsl:param name=\"b\"/>"), QString()));
    controls(*m_w).dockParameters->setRow(QStringLiteral("b"), QStringLiteral("v"), false, true);
    // The parameters come in list order, so params[0] is a, with the value set before the text was
    // broken.
    const auto params = controls(*m_w).dockParameters->checkedParams();
    QCOMPARE(params.size(), size_t(2));
    QCOMPARE(params[0].value, QStringLiteral("kept"));
    QVERIFY(controls(*m_w).dockParameters->status()->text().isEmpty());
    QTest::mouseClick(controls(*m_w).dockParameters->clearButton(), Qt::LeftButton);
    QVERIFY(controls(*m_w).dockParameters->checkedParams().empty());
}

void TestXPath::valuesRememberedPerFile()
{
    const QString xsl = sheet(QStringLiteral("<xsl:param name=\"a\"/>"), QString());
    // Outside the test's folder, which the next window does not share.
    const QString one = QDir::temp().filePath(QStringLiteral("tolvane-one.xsl"));
    // The path is set before the text, because the values are remembered under the path that is
    // held when the list is refreshed.
    m_w->mstrXSLPath = one;
    setStylesheet(xsl);
    controls(*m_w).dockParameters->setRow(QStringLiteral("a"), QStringLiteral("1"), true, true);
    // The second file has the same text and the same parameter name, so only the path can keep its
    // values apart from those of the first.
    m_w->mstrXSLPath = m_dir->filePath(QStringLiteral("two.xsl"));
    setStylesheet(xsl);
    QVERIFY(controls(*m_w).dockParameters->checkedParams().empty());
    // A new window finds the first file's values again.
    closeMainWindow();
    openMainWindow();
    m_w->mstrXSLPath = one;
    setStylesheet(xsl);
    const auto params = controls(*m_w).dockParameters->checkedParams();
    QCOMPARE(params.size(), size_t(1));
    QCOMPARE(params[0].value, QStringLiteral("1"));
    // The XPath mark is remembered with the value. Without it, the 1 would come back as a string.
    QVERIFY(params[0].xpath);
}

void TestXPath::expressions_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("expected");
    const QString doc = QStringLiteral("<r>\n<i id=\"a\">one</i>\n<i id=\"b\">two\n three</i>"
                                       "<!-- c --><?pi data?></r>");
    // The value column collapses white space: the line break and the space in "two\n three" become
    // one space.
    QTest::newRow("node-set") << doc << "//i"
                              << "d"
                              << QStringList {"ノード 2 個", "要素|i|2|one", "要素|i|3|two three"};
    QTest::newRow("attributes") << doc << "//i/@id"
                                << "d" << QStringList {"ノード 2 個", "属性|id|2|a", "属性|id|3|b"};
    // A comment has no name, so its second cell is empty. A processing instruction shows its
    // target as the name and its data as the value.
    QTest::newRow("other kinds") << doc << "/r/comment() | /r/processing-instruction()"
                                 << "d"
                                 << QStringList {"ノード 2 個", "コメント||4|c",
                                                 "処理命令|pi|4|data"};
    QTest::newRow("empty node-set") << doc << "//none"
                                    << "d" << QStringList {"ノード 0 個"};
    QTest::newRow("count") << doc << "count(//i)"
                           << "d" << QStringList {"数値: 2"};
    QTest::newRow("string") << doc << "string(//i[2]/@id)"
                            << "d" << QStringList {"文字列: b"};
    QTest::newRow("boolean") << doc << "count(//i) > 1"
                             << "d" << QStringList {"真偽値: true"};
    const QString ns =
        QStringLiteral("<root xmlns=\"urn:default\" xmlns:x=\"urn:x\"><item/><x:item/></root>");
    // The weights show in one number which names matched. //d:item finds 1, //x:item finds 1 and
    // //item finds 0, since an unprefixed name in XPath 1.0 means no namespace: 1 + 10 + 0 = 11.
    QTest::newRow("default namespace")
        << ns << "count(//d:item) + 10 * count(//x:item) + 100 * count(//item)"
        << "d" << QStringList {"数値: 11"};
    QTest::newRow("default namespace under another prefix")
        << ns << "/n:root/n:item"
        << "n" << QStringList {"ノード 1 個", "要素|item|1|"};
    // Padding to 3 characters with 'ab' gives "aba", and the maximum of an empty node-set is NaN.
    // Both functions work without a namespace declaration in the document.
    QTest::newRow("exslt function") << doc << "concat(str:padding(3, 'ab'), '/', math:max(//x))"
                                    << "d" << QStringList {"文字列: aba/NaN"};
    QTest::newRow("exslt set") << doc << "count(set:distinct(//i/@id))"
                               << "d" << QStringList {"数値: 2"};
    QTest::newRow("error names the reason") << doc << "//i["
                                            << "d" << QStringList {"エラー: "};
    QTest::newRow("unknown prefix") << doc << "//q:i"
                                    << "d" << QStringList {"エラー: "};
    QTest::newRow("document does not parse")
        << "<r>"
        << "/r"
        << "d" << QStringList {"エラー: XMLが読み込めません。"};
}

void TestXPath::expressions()
{
    QFETCH(QString, xml);
    QFETCH(QString, expr);
    QFETCH(QString, prefix);
    QFETCH(QStringList, expected);
    const QStringList got = evaluate(xml, expr, prefix);
    // Rows that expect an error give only its start. The wording comes from the engine, so the
    // test asks just for some text after the prefix and for no node rows.
    if (expected.first().startsWith(u"エラー: ")) {
        // The engine's own words follow.
        QVERIFY2(got.first().startsWith(expected.first()), qPrintable(got.first()));
        QVERIFY2(got.first().size() > expected.first().size() + 5, qPrintable(got.first()));
        QCOMPARE(got.size(), 1);
        return;
    }
    QCOMPARE(got, expected);
}

void TestXPath::doubleClickGoesToTheLine()
{
    controls(*m_w).dockXPath->show();
    evaluate(QStringLiteral("<r>\n  <a/>\n  <b\n   x='1'/>\n  <b/>\n</r>"), QStringLiteral("//b"));
    QTableWidget* t = controls(*m_w).dockXPath->nodes();
    // The table needs a laid-out cell before its rectangle can be clicked, so the test waits until
    // the last row has a valid one.
    QTRY_VERIFY(t->isVisible() && t->visualItemRect(t->item(1, 0)).isValid());
    QCOMPARE(t->rowCount(), 2);
    for (const auto& [row, line] : {std::pair {1, 5}, std::pair {0, 3}}) {
        const QRect cell = t->visualItemRect(t->item(row, XPathDock::Kind));
        // A double-click is a press, a release and a second press the view sees as double.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(caretLine(controls(*m_w).txtXML), line);
    }
}

void TestXPath::linesBeyond65535()
{
    // Lines 70002 to 70006.
    const QString xml = beyond65535(
        QStringLiteral("<item id='a'>\n  <name>t</name>\n</item>\n<e/><f\n a='1'/></r>\n"));
    const QStringList got = evaluate(xml, QStringLiteral("/r/item | //name | //e | //f | //f/@a"));
    QCOMPARE(got,
             (QStringList {"ノード 5 個", "要素|item|70002|t", "要素|name|70003|t", "要素|e|70005|",
                           "要素|f|70005|", "属性|a|70005|1"}));
}

void TestXPath::linesBeyond65535OnTheKeptDocument()
{
    // Lines 70002 to 70005; Ctrl+G parses, the panel uses what it kept.
    const QString xml = beyond65535(
        QStringLiteral("<item id='a'>\n  <name>t</name>\n  <!-- c --><?pi x?>\n</item><e/></r>\n"));
    controls(*m_w).txtXML->setText(xml);
    controls(*m_w).txtXSL->setText(
        sheet(QString(), QStringLiteral("<xsl:value-of select=\"count(//x)\"/>")));
    m_w->mnuTranslate_Click();
    // The count shows that the whole document was read, so the lines below come from a document
    // with all 70,000 elements.
    QCOMPARE(m_w->existingResultWindow()->txtResult->text(), QStringLiteral("70000"));
    // The counter is read after the transformation, so the expression must leave it unchanged. If
    // the panel parsed the text again, the line numbers could be right without testing the kept
    // document.
    const quint64 parses = transform::sourceParses();
    controls(*m_w).dockXPath->expression()->setText(
        QStringLiteral("//item | //name/text() | //comment() | //processing-instruction() | //e"));
    controls(*m_w).dockXPath->evaluate();
    QCOMPARE(transform::sourceParses(), parses);
    QStringList got;
    const QTableWidget* t = controls(*m_w).dockXPath->nodes();
    for (int r = 0; r < t->rowCount(); ++r)
        got << t->item(r, XPathDock::Kind)->text() + QLatin1Char('|')
                + t->item(r, XPathDock::Line)->text();
    QCOMPARE(got,
             (QStringList {"要素|70002", "テキスト|70003", "コメント|70004", "処理命令|70004",
                           "要素|70005"}));
}

void TestXPath::keptDocumentSharedWithCtrlG_data()
{
    QTest::addColumn<QString>("xsl");
    QTest::addColumn<QString>("steps");  // in turn: X the expression, G Ctrl+G
    const auto xslt = [](const QString& top, const QString& body) {
        return QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                              "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">%1"
                              "<xsl:output method=\"xml\" indent=\"no\"/>"
                              "<xsl:template match=\"/\">%2</xsl:template></xsl:stylesheet>")
            .arg(top, body);
    };
    // Each stylesheet puts the shared document at risk in its own way. The first strips white
    // space, the second builds keys and writes out generate-id(), and the third depends on
    // document order and ids. The written ids must equal those of a run on a freshly parsed
    // document.
    const std::pair<const char*, QString> sheets[] = {
        {"strip-space",
         xslt(QStringLiteral("<xsl:strip-space elements=\"*\"/>"),
              QStringLiteral("<xsl:copy-of select=\".\"/>"))},
        {"keys and generate-id",
         xslt(QStringLiteral("<xsl:key name=\"g\" match=\"item\" use=\"@group\"/>"),
              QStringLiteral("<g><xsl:for-each select=\"//item[generate-id() = "
                             "generate-id(key('g', @group)[1])]\"><k n=\"{@group}\" "
                             "c=\"{count(key('g', @group))}\" i=\"{generate-id()}\"/>"
                             "</xsl:for-each></g>"))},
        {"document order and ids",
         xslt(QString(),
              QStringLiteral("<xsl:for-each select=\"(//price|//name)[last()] | "
                             "//item[1]/preceding::node() | id('i2 i1')\">"
                             "<xsl:value-of select=\"name()\"/>;</xsl:for-each>"
                             "<xsl:for-each select=\"//item\"><xsl:sort "
                             "select=\"price\" data-type=\"number\"/><xsl:value-of "
                             "select=\"name\"/>,</xsl:for-each>"))},
    };
    for (const auto& [name, xsl] : sheets) {
        // The sequences cover both first users of a new document, repeated use by one side, and
        // switching back and forth. Four sequences for each of three stylesheets make twelve rows.
        for (const char* steps : {"XG", "GXX", "XGXG", "GXXG"})
            QTest::addRow("%s, %s", name, steps) << xsl << QString::fromLatin1(steps);
    }
}

void TestXPath::keptDocumentSharedWithCtrlG()
{
    QFETCH(QString, xsl);
    QFETCH(QString, steps);
    // Sorted by document order, with the white space that xsl:strip-space would take away.
    const QString expr = QStringLiteral("//note/text() | //item[2]/following::* | //name | //@id");
    // The reference output comes straight from the transformation function, given its own bytes,
    // so the kept document plays no part in it.
    const transform::RunResult fresh =
        transform::applyStylesheet(testsupport::kListDocument.toUtf8(), xsl.toUtf8());
    QCOMPARE(fresh.kind, transform::RunResult::Kind::Output);
    const QStringList freshRows = evaluate(testsupport::kListDocument, expr);
    QCOMPARE(freshRows.first(), QStringLiteral("ノード 10 個"));
    // The same text once more: a new one for the worker, parsed by the first step alone.
    controls(*m_w).txtXML->setText(testsupport::kListDocument);
    controls(*m_w).txtXSL->setText(xsl);
    // The counter is read only after the reference results, which may have parsed documents of
    // their own.
    const quint64 parses = transform::sourceParses();
    for (const QChar step : steps) {
        if (step == QLatin1Char('X')) {
            controls(*m_w).dockXPath->evaluate();
            // After a run with xsl:strip-space the white-space text nodes must still be listed, so
            // the transformation may not alter the document it shares.
            QCOMPARE(panelRows(), freshRows);
        } else {
            m_w->mnuTranslate_Click();
            // The result window uses "\r\n" between lines and the function's output "\n", so the
            // line ends are made equal before the comparison.
            QCOMPARE(m_w->existingResultWindow()->txtResult->text().replace(QLatin1String("\r\n"),
                                                                            QLatin1String("\n")),
                     fresh.output);
        }
        QVERIFY(transform::keptSourceBytes() > 0);
    }
    // Exactly one more parse is allowed, however long the sequence: the first step makes it and
    // the others use the kept document.
    QCOMPARE(transform::sourceParses(), parses + 1);
}

void TestXPath::history()
{
    // The expression 1 is evaluated twice. The list keeps it once and moves it to the end, so the
    // order is {"2", "1"} with the newest last.
    evaluate(QStringLiteral("<r/>"), QStringLiteral("1"));
    evaluate(QStringLiteral("<r/>"), QStringLiteral("2"));
    evaluate(QStringLiteral("<r/>"), QStringLiteral("1"));
    QLineEdit* line = controls(*m_w).dockXPath->expression();
    // Text that was typed but not evaluated is not part of the history, yet it must come back
    // after moving through the older entries.
    line->setText(QStringLiteral("draft"));
    QCOMPARE(controls(*m_w).dockXPath->history(), (QStringList {"2", "1"}));
    QTest::keyClick(line, Qt::Key_Up);
    QCOMPARE(line->text(), QStringLiteral("1"));
    // Up twice from "1" reaches "2" and then stays there, since it is the oldest entry. From there
    // one Down leads to "1" and the next back to the draft.
    QTest::keyClick(line, Qt::Key_Up);
    QTest::keyClick(line, Qt::Key_Up);
    QCOMPARE(line->text(), QStringLiteral("2"));
    QTest::keyClick(line, Qt::Key_Down);
    QTest::keyClick(line, Qt::Key_Down);
    QCOMPARE(line->text(), QStringLiteral("draft"));
    // Remembered for the next window.
    closeMainWindow();
    openMainWindow();
    QCOMPARE(controls(*m_w).dockXPath->history(), (QStringList {"2", "1"}));
}

void TestXPath::elementPath_data()
{
    QTest::addColumn<QString>("text");  // '|' marks the caret
    QTest::addColumn<QString>("path");
    QTest::newRow("in text") << "<a><b/><b><c>x|y</c></b></a>"
                             << "/a/b[2]/c";
    // The index [1] appears although the second b comes after the caret, so the siblings behind it
    // count too. An element that is the only one of its name gets no index.
    QTest::newRow("first of several") << "<a><b>|</b><b/></a>"
                                      << "/a/b[1]";
    // A caret directly in front of a start tag already belongs to that element. The '>' inside the
    // quoted attribute must not end the tag early.
    QTest::newRow("on the start tag") << "<a><b/>|<b x='>'/></a>"
                                      << "/a/b[2]";
    QTest::newRow("inside the start tag") << "<a><b/><b x='|>'/></a>"
                                          << "/a/b[2]";
    QTest::newRow("on the end tag") << "<a><b><c/>|</b></a>"
                                    << "/a/b";
    // Past the end tag the element is left, so the path names the parent. One position earlier, in
    // front of the end tag, the element still counts.
    QTest::newRow("after the end tag") << "<a><b></b>|</a>"
                                       << "/a";
    QTest::newRow("different names count apart") << "<a><x/><b/><x/><b>|</b></a>"
                                                 << "/a/b[2]";
    // The inner b of the first element is not a child of a, so it does not count. The caret is in
    // the second b of a, not the third.
    QTest::newRow("nested same names") << "<a><b><b/></b><b>x|y<b/></b></a>"
                                       << "/a/b[2]";
    QTest::newRow("right in front of a tag") << "<a><b>x|<b/></b></a>"
                                             << "/a/b/b";
    QTest::newRow("prefixes as written") << "<p:a xmlns:p='u'><p:b/><q:b xmlns:q='v'>|</q:b></p:a>"
                                         << "/p:a/q:b";
    // The <b> inside the comment, the CDATA section and the processing instruction is plain text.
    // Counting it as a tag would put an extra b into the path.
    QTest::newRow("markup that is no element")
        << "<?xml version='1.0'?><!DOCTYPE a [<!ELEMENT a ANY>]><a><!-- <b> --><![CDATA[<b>]]>"
           "<?pi <b>?><c>|</c></a>"
        << "/a/c";
    QTest::newRow("before the root") << "<?xml version='1.0'?>\n|\n<a/>"
                                     << "";
    QTest::newRow("after the root") << "<a/>\r\n|"
                                    << "";
    // The path must also be found while the text cannot be parsed, so it is worked out from the
    // characters and not from a parsed document.
    QTest::newRow("unfinished text") << "<a><b>x|y<c"
                                     << "/a/b";
}

void TestXPath::elementPath()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    // Removing the marker moves the following text up by one, so its former index is exactly the
    // caret position in the text that remains.
    const qsizetype caret = text.indexOf(QLatin1Char('|'));
    text.remove(caret, 1);
    QCOMPARE(editing::elementPathAt(text, caret), path);
}

void TestXPath::copyXPathFromTheMenu()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<a>\r\n<b/>\r\n<b>x</b>\r\n</a>"));
    controls(*m_w).txtXML->setSelStart(controls(*m_w).txtXML->text().indexOf(QLatin1Char('x')));
    // The clipboard is emptied first, so text left there from before cannot make the last check
    // pass.
    QGuiApplication::clipboard()->clear();
    // The caller owns the menu that is returned, so it is held in a unique_ptr and goes away with
    // the test, along with its actions.
    std::unique_ptr<QMenu> menu(m_w->createXmlPaneMenu());
    QAction* copy = menu->findChild<QAction*>(QStringLiteral("mnuCopyXPath"));
    QVERIFY(copy);
    QCOMPARE(copy->text(), QStringLiteral("XPathをコピー"));
    QVERIFY(menu->actions().size() > 2);  // the pane's own entries stay
    copy->trigger();
    // The caret is in front of the x, inside the second b of a, so the path has the index 2.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/a/b[2]"));
}

QTEST_MAIN(TestXPath)
#include "test_xpath.moc"
