// The engine gives what the XSLT 1.0 data model and the shipped DocBook material ask for: CDATA
// as text, namespace names that are no URI, external DTDs and entities under the folder rule,
// the system catalog, document('').
#include "FileTestSupport.h"

#include "core/transform/ApplyStylesheet.h"
#include "core/xml/CompileMessages.h"
#include "core/xml/XPathQuery.h"
#include "core/xml/XmlDocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using testsupport::writeBytes;

namespace {

// Both values go in with one arg() call, which replaces the markers in a single pass. A body that
// happens to contain %1 itself is thus left as it is.
QString stylesheet(const QString& body, const QString& version = QStringLiteral("1.0"))
{
    return QStringLiteral("<xsl:stylesheet version=\"%1\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">%2"
                          "</xsl:stylesheet>")
        .arg(version, body);
}

// The expression lands inside a double-quoted attribute, so string literals in it need single
// quotes and a less-than sign has to be escaped. The text method leaves out the XML declaration,
// and the output is the bare value, which a test can compare exactly.
QString valueOf(const QString& expression)
{
    return stylesheet(QStringLiteral("<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                                     "<xsl:value-of select=\"%1\"/></xsl:template>")
                          .arg(expression));
}

// What a test needs to know of one transformation, whether it failed in a parse or in the run. ok
// stays false on each early return of transformFile, and text then holds the reason.
struct Run {
    bool ok = false;
    QString text;   // the output, or why it failed
    QString notes;  // everything the parses and the run said, one line each
};

// Turns the messages into lines of the form kind|text, such as "warning|f already exists". Tests
// search for "warning|" or "error|" to ask whether a message of that kind occurred, so the
// separator matters.
QString joined(const xml::EngineMessages& notes)
{
    QStringList lines;
    // A continuation that comes first has no line to join and becomes a line of its own, which
    // also keeps back() from being called on an empty list.
    for (const xml::EngineMessage& n : notes) {
        // A further line of a report belongs to the line before.
        if (n.continuation && !lines.isEmpty()) {
            lines.back() += u' ' + n.text;
            continue;
        }
        lines << QStringLiteral("%1|%2")
                     .arg(n.kind == xml::EngineMessage::Kind::Error     ? QStringLiteral("error")
                              : n.kind == xml::EngineMessage::Kind::Warning ? QStringLiteral("warning")
                                                                            : QStringLiteral("message"),
                          n.text);
    }
    QString out;
    for (const QString& line : lines)
        out += line + u'\n';
    return out;
}

// The source from its file, the stylesheet from text standing for a file of its own.
Run transformFile(const QString& sourcePath, const QString& xsl, const QString& xslPath)
{
    Run run;
    xml::Document source;
    const bool sourceOk = source.load(sourcePath, xml::ParseMode::Transform);
    run.notes += joined(source.parseNotes());
    if (!sourceOk) {
        run.text = source.parseError().reason;
        return run;
    }
    xml::Document style;
    // The path has to be set before the text is parsed, since relative names in the stylesheet,
    // such as other.xsl or ../common/entities.ent, are resolved against it. No file needs to exist
    // there.
    style.setUrl(xslPath);
    // The stylesheet has a parse mode of its own. It may read entity files from outside its
    // folder, which a source parsed with ParseMode::Transform may not.
    const bool styleOk = style.loadXML(xsl, xml::ParseMode::Stylesheet);
    run.notes += joined(style.parseNotes());
    if (!styleOk) {
        run.text = style.parseError().reason;
        return run;
    }
    const xml::TransformResult r = source.transformNode(style);
    run.notes += joined(r.messages);
    run.ok = r.ok;
    run.text = r.ok ? r.output : xml::failureText(r);
    return run;
}

}  // namespace

// The tests share two folders and the catalog, all filled once by initTestCase. Files that a
// single test needs are written by that test, and rows that reuse a name overwrite the file before
// they read it.
class TestFidelity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cdataIsText_data();
    void cdataIsText();
    void cdataStaysInARoundTrip();
    void namespaceNameThatIsNoUri_data();
    void namespaceNameThatIsNoUri();
    void externalEntities_data();
    void externalEntities();
    void stylesheetModuleReachesAnyLocalFile();
    void importThroughTheCatalog();
    void documentOfTheStylesheetItself();
    void compileMessageKinds_data();
    void compileMessageKinds();
    void unknownFormatsFail();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Both folders are removed with their content when the test object is destroyed. They are
    // separate so that what the catalog maps lies outside the folder of the documents, and the
    // folder rule alone would not let it in.
    QTemporaryDir m_dir;        // documents, stylesheets, their entity files
    QTemporaryDir m_installed;  // what the catalog maps
};

// The order matters: the catalog and its variable have to be in place before the engine starts.
// The documents are read later by the tests and can be written after that.
void TestFidelity::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_installed.isValid());
    // The catalog is read when the engine starts: this one, written here, stands for the
    // system's.
    const QString dtd = m_installed.filePath(QStringLiteral("dtd/test.dtd"));
    QVERIFY(QDir(m_installed.path()).mkpath(QStringLiteral("dtd/ent")));
    // The DTD names its entity file relative to itself, so the lookup has to go on from the
    // installed folder and not from the document. It also declares id as an ID, which XPath's id()
    // depends on, and gives kind a default that shows which DTD was read.
    QVERIFY(writeBytes(dtd, "<!ENTITY % iso SYSTEM \"ent/iso.ent\"> %iso;\n"
                            "<!ATTLIST item id ID #IMPLIED kind CDATA \"installed\">"));
    QVERIFY(writeBytes(m_installed.filePath(QStringLiteral("dtd/ent/iso.ent")),
                       "<!ENTITY copy \"(c)\">"));
    QVERIFY(writeBytes(m_installed.filePath(QStringLiteral("base.xsl")),
                       stylesheet(QStringLiteral("<xsl:template match=\"/\">from the catalog"
                                                 "</xsl:template>"))
                           .toUtf8()));
    // A sub-catalog that does not parse: its errors are none of a document's.
    QVERIFY(writeBytes(m_installed.filePath(QStringLiteral("broken.xml")), "<catalog><oops>"));
    const QString catalog = m_installed.filePath(QStringLiteral("catalog.xml"));
    // Three kinds of entry: a public identifier mapped to the DTD, a URI mapped to the stylesheet
    // module, and a prefix of public identifiers handed on to the broken sub-catalog. The targets
    // are written as file URLs, because a catalog holds URIs and not paths.
    QVERIFY(writeBytes(
        catalog,
        QStringLiteral("<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">"
                       "<public publicId=\"-//Tolvane//DTD Test//EN\" uri=\"%1\"/>"
                       "<uri name=\"http://example.org/style/base.xsl\" uri=\"%2\"/>"
                       "<delegatePublic publicIdStartString=\"-//Tolvane//BROKEN\" catalog=\"%3\"/>"
                       "</catalog>")
            .arg(QUrl::fromLocalFile(dtd).toString(),
                 QUrl::fromLocalFile(m_installed.filePath(QStringLiteral("base.xsl"))).toString(),
                 QUrl::fromLocalFile(m_installed.filePath(QStringLiteral("broken.xml"))).toString())
            .toUtf8()));
    qputenv("XML_CATALOG_FILES", QFile::encodeName(catalog));
    xml::initEngine();

    // A document assembled from entity files in its folder and below, a DTD beside it, and
    // what lies outside that folder.
    QDir(m_dir.path()).mkpath(QStringLiteral("doc/parts"));
    // private, common and style are siblings of doc. Seen from doc/source.xml they lie outside the
    // document's folder, while doc/parts lies within it.
    QDir(m_dir.path()).mkpath(QStringLiteral("private"));
    QDir(m_dir.path()).mkpath(QStringLiteral("common"));
    QDir(m_dir.path()).mkpath(QStringLiteral("style"));
    QVERIFY(writeBytes(path(QStringLiteral("doc/local.dtd")),
                       "<!ENTITY who \"Tolvane\"><!ATTLIST item id ID #IMPLIED "
                       "kind CDATA \"plain\">"));
    // This file uses an entity that it does not declare. The declaration comes from the document
    // that pulls the file in, so the same part can read differently in different documents.
    QVERIFY(writeBytes(path(QStringLiteral("doc/parts/one.xml")),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><item id=\"a\">one &who;</item>"));
    QVERIFY(writeBytes(path(QStringLiteral("doc/two.xml")), "<item id=\"b\">two</item>"));
    QVERIFY(writeBytes(path(QStringLiteral("private/secret.txt")), "SECRET"));
    QVERIFY(writeBytes(path(QStringLiteral("common/entities.ent")),
                       "<!ENTITY greeting \"hello from common\">"));
}

// ---- CDATA ----------------------------------------------------------------------------------

void TestFidelity::cdataIsText_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("body");  // of the template for the root, from the root
    QTest::addColumn<QString>("output");

    const QString text = QStringLiteral("<a>x<![CDATA[y]]>z</a>");
    // The v element marks both ends of the value. The tests only look for a substring, and
    // "<v>1</v>" does not match a count of 11 as a bare 1 would.
    auto value = [](const char* expression) {
        return QStringLiteral("<v><xsl:value-of select=\"%1\"/></v>").arg(QLatin1String(expression));
    };
    // The x, the CDATA section with y, and the z have to form one text node. The count is then 1,
    // and the first text node is "xyz" rather than "x".
    QTest::newRow("counted in the middle") << text << value("count(a/text())") << "<v>1</v>";
    QTest::newRow("first text node") << text << value("a/text()[1]") << "<v>xyz</v>";
    // The concat gives the number of nodes and then the text of the first: 1, followed by the
    // section's content and the c. The angle brackets were plain characters in the section, so the
    // output has to escape them.
    QTest::newRow("at the start") << QStringLiteral("<a><![CDATA[<b>]]>c</a>")
                                  << value("concat(count(a/node()), a/node())") << "<v>1&lt;b&gt;c</v>";
    QTest::newRow("alone") << QStringLiteral("<a><![CDATA[only]]></a>") << value("count(a/text())")
                           << "<v>1</v>";
    // A text node of white space alone is stripped from a stylesheet. If the section stayed a node
    // of its own, the spaces on both sides would be lost; merged into one node with the word, they
    // are kept.
    QTest::newRow("in the stylesheet, with spaces around")
        << QStringLiteral("<a/>") << QStringLiteral("<out> <![CDATA[test]]> </out>")
        << "<out> test </out>";
    // The ampersand needs no escape inside the section but does in the output. 1, &2 and 3
    // therefore come out as 1&amp;23.
    QTest::newRow("copied from the source")
        << QStringLiteral("<a>1<![CDATA[&2]]>3</a>") << QStringLiteral("<xsl:copy-of select=\"a\"/>")
        << "<a>1&amp;23</a>";
}

// Takes each row along four roads: from bytes in memory, from a file, through document(), and
// through an XPath query on the parsed source. The first three have to give the same output.
void TestFidelity::cdataIsText()
{
    QFETCH(QString, xml);
    QFETCH(QString, body);
    QFETCH(QString, output);
    // Ctrl+G's road: the panes' texts.
    const QString direct =
        stylesheet(QStringLiteral("<xsl:template match=\"/\">%1</xsl:template>").arg(body));
    const transform::RunResult outcome = transform::applyStylesheet(xml.toUtf8(), direct.toUtf8());
    QCOMPARE(outcome.kind, transform::RunResult::Kind::Output);
    QVERIFY2(outcome.output.contains(output), qPrintable(outcome.output));

    // document() reads its documents the same way, and so does the command line's file.
    QVERIFY(writeBytes(path(QStringLiteral("cdata.xml")), xml.toUtf8()));
    // The for-each selects the root of the loaded document and makes it the current node. The
    // relative paths in the row's body, such as a/text(), thus work here unchanged.
    const QString viaDocument = stylesheet(
        QStringLiteral("<xsl:template match=\"/\"><xsl:for-each select=\"document('cdata.xml')\">"
                       "%1</xsl:for-each></xsl:template>")
            .arg(body));
    // cdata.xml is the source and also what document() loads, as the name is resolved against the
    // stylesheet's path in the same folder.
    for (const QString& xsl : {direct, viaDocument}) {
        const Run run = transformFile(path(QStringLiteral("cdata.xml")), xsl,
                                      path(QStringLiteral("cdata.xsl")));
        QVERIFY2(run.ok, qPrintable(run.text));
        QVERIFY2(run.text.contains(output), qPrintable(run.text));
    }

    // The XPath panel sees the source as the stylesheet does.
    const transform::Source source = transform::parseSource(xml.toUtf8());
    QVERIFY(source.parsed);
    const xml::XPathResult counted =
        xml::evaluateXPath(*source.doc, QStringLiteral("count(//text())"), QString());
    // Each row with a section has its text in one unbroken piece, so the count is 1. The row whose
    // source is an empty element has no text at all and gives 0.
    QCOMPARE(counted.value, QString::number(xml.contains(QLatin1String("CDATA")) ? 1 : 0));
}

// Loads without naming a parse mode, unlike the transformations, and the section has to survive in
// memory as well as through load and save. The less-than sign in it would show a conversion to
// text, because it would then be written as an escape.
void TestFidelity::cdataStaysInARoundTrip()
{
    const QString text = QStringLiteral("<a>x<![CDATA[y<]]>z</a>");
    xml::Document doc;
    QVERIFY(doc.loadXML(text));
    QVERIFY2(doc.xml().contains(QLatin1String("<![CDATA[y<]]>")), qPrintable(doc.xml()));
    QVERIFY(writeBytes(path(QStringLiteral("keep.xml")), text.toUtf8()));
    QVERIFY(doc.load(path(QStringLiteral("keep.xml"))));
    QVERIFY(doc.save(path(QStringLiteral("kept.xml"))).ok);
    QVERIFY(testsupport::readBytes(path(QStringLiteral("kept.xml"))).contains("<![CDATA[y<]]>"));
}

// ---- namespace names ------------------------------------------------------------------------

void TestFidelity::namespaceNameThatIsNoUri_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("note");  // a warning (parses) or the reason (fails)

    // The C++ literal halves the backslashes, so the parser sees two of them after the colon. The
    // note asks only that there is some warning, not for its words.
    QTest::newRow("backslashes") << QStringLiteral("<a xmlns:p=\"http:\\\\x\"><p:b/></a>") << true
                                 << "warning|";
    QTest::newRow("relative") << QStringLiteral("<a xmlns=\"rel/ns\"/>") << true << "warning|";
    // Every other namespace error still fails.
    QTest::newRow("undeclared prefix") << QStringLiteral("<p:a/>") << false << "p";
    // Namespaces in XML 1.0 lets an empty name undo the default namespace but not a prefix. The
    // empty note matches any reason, so this row checks only that the parse fails.
    QTest::newRow("empty prefixed name")
        << QStringLiteral("<a xmlns:p=\"\"/>") << false << "";
}

void TestFidelity::namespaceNameThatIsNoUri()
{
    QFETCH(QString, xml);
    QFETCH(bool, parses);
    QFETCH(QString, note);
    // Both modes have to agree on each row, and a fresh document for each keeps the notes of one
    // parse out of the other.
    for (auto mode : {xml::ParseMode::Transform, xml::ParseMode::Query}) {
        xml::Document doc;
        QCOMPARE(doc.loadXML(xml, mode), parses);
        if (parses)
            QVERIFY2(joined(doc.parseNotes()).contains(note), qPrintable(joined(doc.parseNotes())));
        else
            QVERIFY2(doc.parseError().reason.contains(note), qPrintable(doc.parseError().reason));
    }
    // Only rows that parse can be run. The warning has to reach the messages of the run as well,
    // and must not turn its outcome into a failure.
    if (parses) {
        const transform::RunResult outcome = transform::applyStylesheet(
            xml.toUtf8(), valueOf(QStringLiteral("name(/*)")).toUtf8());
        QCOMPARE(outcome.kind, transform::RunResult::Kind::Output);
        QVERIFY(std::any_of(outcome.messages.cbegin(), outcome.messages.cend(),
                            [](const MessageRow& m) { return m.kind == MessageRow::Kind::Warning; }));
    }
}

// ---- external DTDs and entities --------------------------------------------------------------

void TestFidelity::externalEntities_data()
{
    QTest::addColumn<QString>("doctype");   // the source's DOCTYPE; the root is <r>
    QTest::addColumn<QString>("content");   // inside <r>
    QTest::addColumn<QString>("select");    // what the run prints
    QTest::addColumn<QString>("trusted");   // a folder added as trusted, relative to the test's
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("output");    // or the reason
    QTest::addColumn<QString>("warning");   // in the notes; empty: no warning

    const QString secret = path(QStringLiteral("private/secret.txt"));
    // All three parts of the DTD have to take effect: id() finds the item only if id is declared
    // as an ID, its text comes from the entity, and "plain" is the default of an attribute that
    // the source does not write.
    QTest::newRow("external DTD: entities, IDs, defaults")
        << "<!DOCTYPE r SYSTEM \"local.dtd\">" << "<item id=\"i\">&who;</item>"
        << "concat(id('i'), '/', id('i')/@kind)" << "" << true << "Tolvane/plain" << "";
    // Both files become elements under r, so the count is 2. The first item reads "one me", as who
    // is declared here in the document and not in the part. One file lies in the folder itself,
    // the other below it.
    QTest::newRow("assembled from entity files in its folder")
        << "<!DOCTYPE r [<!ENTITY one SYSTEM \"parts/one.xml\"><!ENTITY two SYSTEM \"two.xml\">"
           "<!ENTITY who \"me\">]>"
        << "&one;&two;" << "concat(count(r/item), ':', r/item[1], '|', r/item[2])" << "" << true
        << "2:one me|two" << "";
    // A refused entity is replaced by nothing and the run goes on: a, nothing and b give "ab". The
    // note has to name the file as well as the reference, so that a reader can find both.
    QTest::newRow("an entity outside its folder is refused")
        << QStringLiteral("<!DOCTYPE r [<!ENTITY s SYSTEM \"%1\">]>").arg(secret)
        << "a&s;b" << "string(.)" << "" << true << "ab"
        << QStringLiteral("\"%1\" (&s;)").arg(secret);
    // The same file by a relative name, which climbs out of the folder with its first step. The
    // output column is empty and matches any text; the warning is what counts here.
    QTest::newRow("the refusal says why and how to allow it")
        << QStringLiteral("<!DOCTYPE r [<!ENTITY s SYSTEM \"../private/secret.txt\">]>") << "&s;"
        << "string(.)" << "" << true << ""
        << QStringLiteral("outside the document's folder");
    QTest::newRow("a trusted folder is allowed")
        << QStringLiteral("<!DOCTYPE r [<!ENTITY s SYSTEM \"%1\">]>").arg(secret) << "&s;"
        << "string(.)" << "private" << true << "SECRET" << "";
    // The system identifier points to the network, but the public one is known to the catalog and
    // wins. "(c)" comes from the entity file that the DTD pulls in, "installed" from the DTD's own
    // default.
    QTest::newRow("a public identifier through the catalog")
        << "<!DOCTYPE r PUBLIC \"-//Tolvane//DTD Test//EN\" \"http://example.org/test.dtd\">"
        << "<item id=\"c\">&copy;</item>" << "concat(id('c'), id('c')/@kind)" << "" << true
        << "(c)installed" << "";
    // The document uses nothing from the DTD, so doing without it costs a warning and no more.
    // Compare the row further down, where an entity is declared only there.
    QTest::newRow("a DTD on the network is refused")
        << "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/none.dtd\">" << "<item>x</item>"
        << "string(.)" << "" << true << "x" << "network";
    // The public identifier begins with the delegated prefix, so the lookup leads into the catalog
    // that does not parse. Only the refused network access may show in the notes: for a row that
    // succeeds, the test accepts no error line.
    QTest::newRow("a sub-catalog that does not parse")
        << "<!DOCTYPE r PUBLIC \"-//Tolvane//BROKEN Test//EN\" \"http://127.0.0.1:9/b.dtd\">"
        << "<item>x</item>" << "string(.)" << "" << true << "x" << "network";
    QTest::newRow("an entity only a refused DTD declares fails")
        << "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/none.dtd\">" << "&nbsp;" << "string(.)" << ""
        << false << "nbsp" << "network";
    // Unlike a refused file, one that is allowed but not there is an error. The reason has to name
    // it, and no warning about a refusal may appear beside it.
    QTest::newRow("a missing entity file fails")
        << "<!DOCTYPE r [<!ENTITY m SYSTEM \"missing.xml\">]>" << "&m;" << "string(.)" << ""
        << false << "missing.xml" << "";
    // Every level holds ten references to the one below, so e1 stands for 30 characters, e2 for
    // 300, and e10 for 3 * 10^10. The parser has to give up long before it has expanded that.
    QString laughs = QStringLiteral("<!DOCTYPE r [<!ENTITY e0 \"lol\">");
    for (int level = 1; level <= 10; ++level)
        laughs += QStringLiteral("<!ENTITY e%1 \"%2\">")
                      .arg(level)
                      .arg(QStringLiteral("&e%1;").arg(level - 1).repeated(10));
    QTest::newRow("billion laughs stay refused")
        << laughs + QStringLiteral("]>") << "&e10;" << "string-length(.)" << "" << false << "" << "";
}

void TestFidelity::externalEntities()
{
    QFETCH(QString, doctype);
    QFETCH(QString, content);
    QFETCH(QString, select);
    QFETCH(QString, trusted);
    QFETCH(bool, ok);
    QFETCH(QString, output);
    QFETCH(QString, warning);
    const QString source = path(QStringLiteral("doc/source.xml"));
    // Each row overwrites the same file in doc, so the folder rule is applied from the same place
    // every time.
    QVERIFY(writeBytes(source, (doctype + QStringLiteral("<r>%1</r>").arg(content)).toUtf8()));
    xml::setTrustedFolders(trusted.isEmpty() ? QStringList() : QStringList {path(trusted)});
    const Run run = transformFile(source, valueOf(select), path(QStringLiteral("style/s.xsl")));
    // The trusted folders are a setting of the process and not of one document. They are reset
    // before the first check, because a failing check returns at once and would leave the folder
    // trusted for the rows that follow.
    xml::setTrustedFolders({});
    QCOMPARE(run.ok, ok);
    QVERIFY2(run.text.contains(output), qPrintable(run.text));
    // An empty column is a demand of its own: no warning at all. Without this branch it would
    // match any notes.
    if (warning.isEmpty())
        QVERIFY2(!run.notes.contains(QLatin1String("warning|")), qPrintable(run.notes));
    else
        QVERIFY2(run.notes.contains(warning), qPrintable(run.notes));
    // Reads as "if ok, then no error lines". The line after it holds for every row: the text of
    // the private file may appear only where its folder was trusted.
    QVERIFY(!ok || !run.notes.contains(QLatin1String("error|")));
    QVERIFY(trusted == QLatin1String("private") || !run.text.contains(QLatin1String("SECRET")));
}

void TestFidelity::stylesheetModuleReachesAnyLocalFile()
{
    // The shipped DocBook modules pull ../common/entities.ent in through their DOCTYPE.
    QVERIFY(writeBytes(path(QStringLiteral("doc/plain.xml")), "<r/>"));
    // The doubled percent signs become single ones before the rest is appended, so the replacement
    // touches the DOCTYPE alone. The parameter entity is declared and then referenced, and that
    // reference brings in the greeting. The parser puts it between the single quotes, where XPath
    // sees an ordinary string.
    const QString xsl =
        QStringLiteral("<!DOCTYPE xsl:stylesheet [<!ENTITY %% common SYSTEM "
                       "\"../common/entities.ent\"> %%common;]>")
            .replace(QStringLiteral("%%"), QStringLiteral("%"))
        + valueOf(QStringLiteral("'&greeting;'"));
    const Run run =
        transformFile(path(QStringLiteral("doc/plain.xml")), xsl, path(QStringLiteral("style/s.xsl")));
    QVERIFY2(run.ok, qPrintable(run.text + run.notes));
    QCOMPARE(run.text, QStringLiteral("hello from common"));
}

void TestFidelity::importThroughTheCatalog()
{
    QVERIFY(writeBytes(path(QStringLiteral("doc/plain.xml")), "<r/>"));
    // The stylesheet has no template of its own. The expected text can therefore come only from
    // the module that the catalog maps the address to.
    const Run imported = transformFile(
        path(QStringLiteral("doc/plain.xml")),
        stylesheet(QStringLiteral("<xsl:import href=\"http://example.org/style/base.xsl\"/>")),
        path(QStringLiteral("style/s.xsl")));
    QVERIFY2(imported.ok, qPrintable(imported.text));
    QVERIFY2(imported.text.contains(QLatin1String("from the catalog")), qPrintable(imported.text));

    // What the catalog does not know stays on the network, and is refused.
    const Run remote = transformFile(
        path(QStringLiteral("doc/plain.xml")),
        stylesheet(QStringLiteral("<xsl:import href=\"http://127.0.0.1:9/other.xsl\"/>")),
        path(QStringLiteral("style/s.xsl")));
    QVERIFY(!remote.ok);
    QVERIFY2(remote.text.contains(QLatin1String("network"), Qt::CaseInsensitive),
             qPrintable(remote.text));
}

// document('') has to return the stylesheet as it was written, before compilation strips white
// space, and from the text given rather than from the file at its path.
void TestFidelity::documentOfTheStylesheetItself()
{
    // White space between the elements of the stylesheet's own data: three nodes, as a fresh
    // parse gives them, not the one the compiled stylesheet keeps.
    const QString body = QStringLiteral(
        "<t:data xmlns:t=\"urn:t\"> <t:i>pane</t:i> </t:data>"
        "<xsl:output method=\"text\"/>"
        "<xsl:template match=\"/\"><xsl:value-of select=\"count(document('')/*/*[local-name()='data']/node())\"/>"
        "<xsl:text>:</xsl:text><xsl:value-of select=\"document('')/*/*[local-name()='data']\"/>"
        "</xsl:template>");
    QVERIFY(writeBytes(path(QStringLiteral("doc/plain.xml")), "<r/>"));
    // The file on disk says something else: the pane's text, unsaved, is what counts.
    const QString file = path(QStringLiteral("style/own.xsl"));
    // The two texts differ in one word, so the output tells which of them was read.
    QString onDisk = stylesheet(body);
    onDisk.replace(QStringLiteral(">pane<"), QStringLiteral(">disk<"));
    QVERIFY(writeBytes(file, onDisk.toUtf8()));
    const Run run = transformFile(path(QStringLiteral("doc/plain.xml")), stylesheet(body), file);
    QVERIFY2(run.ok, qPrintable(run.text));
    // The data element holds a space, the t:i element and a space: three nodes, where a stripped
    // tree would have one. Its string value keeps both spaces, hence the one after the colon and
    // the one at the end.
    QCOMPARE(run.text, QStringLiteral("3: pane "));

    // Without a file of its own, the same.
    const transform::RunResult outcome =
        transform::applyStylesheet(QByteArray("<r/>"), stylesheet(body).toUtf8());
    QCOMPARE(outcome.kind, transform::RunResult::Kind::Output);
    QCOMPARE(outcome.output, QStringLiteral("3: pane "));
}

// ---- compile messages ------------------------------------------------------------------------

void TestFidelity::compileMessageKinds_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("top");       // top-level elements of the stylesheet
    QTest::addColumn<QString>("module");    // other.xsl beside it; empty: none
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("said");      // kind|text among the notes, or in the description

    // The marker is left open and filled by each row with the content of its module.
    const QString v2 = QStringLiteral("<xsl:stylesheet version=\"2.0\" "
                                      "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">%1"
                                      "</xsl:stylesheet>");
    const QString bogus = QStringLiteral("<xsl:template match=\"/\">a<xsl:bogus/>b</xsl:template>");
    const QString plain = QStringLiteral("<xsl:template match=\"/\">done</xsl:template>");
    // The two formats share a name and differ only in the decimal separator. f1 twice is a
    // repetition, f1 with f2 a contradiction.
    const QString f1 = QStringLiteral("<xsl:decimal-format name=\"f\" decimal-separator=\",\"/>");
    const QString f2 = QStringLiteral("<xsl:decimal-format name=\"f\" decimal-separator=\";\"/>");

    QTest::newRow("unknown XSLT element in 1.0") << "1.0" << bogus << "" << false << "xsl:bogus";
    // The version counts for each module by itself: including a 2.0 module does not make the
    // including 1.0 stylesheet more lenient about unknown elements.
    QTest::newRow("unknown XSLT element in 1.0 that includes a 2.0 module")
        << "1.0" << QStringLiteral("<xsl:include href=\"other.xsl\"/>") + bogus
        << v2.arg(QStringLiteral("<xsl:template match=\"x\"/>")) << false
        << "xsl:bogus is no XSLT 1.0 element";
    // Here the unknown element stands in the 2.0 module itself. XSLT 1.0 processes such a module
    // in forwards-compatible mode, where the fallback's content takes the element's place, so the
    // output contains "fb".
    QTest::newRow("unknown XSLT element with fallback in an included 2.0 module")
        << "1.0" << QStringLiteral("<xsl:include href=\"other.xsl\"/>")
        << v2.arg(QStringLiteral("<xsl:template match=\"/\"><xsl:bogus><xsl:fallback>fb"
                                 "</xsl:fallback></xsl:bogus></xsl:template>"))
        << true << "fb";
    QTest::newRow("a 1.0 stylesheet imports a 2.0 module")
        << "1.0" << QStringLiteral("<xsl:import href=\"other.xsl\"/>") << v2.arg(plain) << true
        << "warning|xsl:version: only";
    QTest::newRow("decimal-format repeated with the same values")
        << "1.0" << f1 + f1 + plain << "" << true << "warning|f already exists";
    QTest::newRow("decimal-format repeated in an imported module")
        << "1.0" << QStringLiteral("<xsl:import href=\"other.xsl\"/>") + f1 + plain
        << stylesheet(f1) << true << "done";
    QTest::newRow("decimal-format repeated with different values")
        << "1.0" << f1 + f2 + plain << "" << false << "declared again with different values";
    // The second declaration names no attribute and so stands for all the defaults. Its minus sign
    // is then "-" and not "~", which makes the two differ.
    QTest::newRow("default decimal-format repeated with different values")
        << "1.0"
        << QStringLiteral("<xsl:decimal-format minus-sign=\"~\"/><xsl:decimal-format/>") + plain
        << "" << false << "default decimal-format is declared again";
    // A point is the default decimal separator, so both declarations mean the same although they
    // are written differently. The comparison has to be one of values, not of the attributes
    // present.
    QTest::newRow("default decimal-format spelled out with its defaults")
        << "1.0"
        << QStringLiteral("<xsl:decimal-format decimal-separator=\".\"/><xsl:decimal-format/>")
            + plain
        << "" << true << "done";
    QTest::newRow("method xhtml") << "1.0" << QStringLiteral("<xsl:output method=\"xhtml\"/>") + plain
                                  << "" << false << "invalid value for method: xhtml";
    QTest::newRow("a 2.0 stylesheet") << "2.0" << plain << "" << true << "warning|xsl:version";
}

void TestFidelity::compileMessageKinds()
{
    QFETCH(QString, version);
    QFETCH(QString, top);
    QFETCH(QString, module);
    QFETCH(bool, ok);
    QFETCH(QString, said);
    // Rows share this folder. It is emptied first so that an other.xsl from an earlier row cannot
    // be picked up by a row that has no module.
    QDir(path(QStringLiteral("kinds"))).removeRecursively();
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("kinds")));
    if (!module.isEmpty())
        QVERIFY(writeBytes(path(QStringLiteral("kinds/other.xsl")), module.toUtf8()));
    QVERIFY(writeBytes(path(QStringLiteral("kinds/in.xml")), "<r/>"));
    const Run run = transformFile(path(QStringLiteral("kinds/in.xml")), stylesheet(top, version),
                                  path(QStringLiteral("kinds/s.xsl")));
    QCOMPARE(run.ok, ok);
    // Text and notes are searched together, since the expected words may stand in the output, in
    // the reason for a failure or in a message, depending on the row.
    QVERIFY2((run.text + run.notes).contains(said), qPrintable(run.text + u'\n' + run.notes));
    // No message names the engine's internal functions.
    QVERIFY2(!run.notes.contains(QLatin1String("xslt")), qPrintable(run.notes));
    if (ok)
        QVERIFY2(!run.notes.contains(QLatin1String("error|")), qPrintable(run.notes));
}

void TestFidelity::unknownFormatsFail()
{
    using xml::CompileKind;
    // A message that matches no known pattern counts as a failure, so a new or changed wording in
    // the engine stops a compilation rather than passing unnoticed.
    QCOMPARE(xml::classifyCompileText(QStringLiteral("a message nobody has seen yet")),
             CompileKind::Fails);
    QCOMPARE(xml::classifyCompileText(
                 QStringLiteral("xsl:version: only 1.1 features are supported")),
             CompileKind::Warns);
    // The table's patterns match whole messages: a format that only begins like one is not it.
    QCOMPARE(xml::classifyCompileText(
                 QStringLiteral("xsl:version: only 1.1 features are supported, and more")),
             CompileKind::Fails);
}

// Supplies a main() with a core application and no GUI. The class is declared in this source file,
// so the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestFidelity)
#include "test_fidelity.moc"
