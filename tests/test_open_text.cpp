// Opening a file writes its text while it is parsed, a slice of the tree at a time: the text
// must be byte for byte what the whole tree's serialisation gives, and a file that does not
// parse must fail as it does with the whole tree.
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlDocument_p.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each data row goes into a file of its own and is read twice: by load(), which gives the
// reference, and by loadText(), which is under test. Rows that parse compare the text, rows that
// do not compare the parse error. How much loadText() handles at a time comes from the global
// xml::detail::g_textSliceElements. The tests therefore save it, set their own value, call
// loadText() and put it back before the first check, because a failing check returns from the
// function at once and would leave the changed value to later rows.
class TestOpenText : public QObject {
    Q_OBJECT

private slots:
    void sameTextAsTheWholeTree_data();
    void sameTextAsTheWholeTree();
    void failsAsTheWholeTree_data();
    void failsAsTheWholeTree();

private:
    QString write(const QByteArray& bytes);
    QTemporaryDir m_dir;
    int m_files = 0;
};

// The counter rises with each call, so rows that share m_dir get f1.xml, f2.xml and so on, and
// none overwrites another. The file is closed when f goes out of scope, before the caller opens
// the path. Failure ends the process through qFatal, as QVERIFY's bare return does not compile in
// a function with a result.
QString TestOpenText::write(const QByteArray& bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("f%1.xml").arg(++m_files));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestOpenText::sameTextAsTheWholeTree_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nested, mixed content")
        << QByteArray("<r>\n  <a x='1'>t<b>u</b>v<c/></a>\n  <a></a>text<d><e><f>deep</f></e></d>\n</r>\n");
    QTest::newRow("declaration, standalone, top-level nodes around the root")
        << QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?>\n<!-- before -->\n<?pi x?>\n"
                      "<r><a/><b/></r>\n<!-- after --><?end?>\n");
    QTest::newRow("internal subset, entities with markup, references kept")
        << QByteArray("<!DOCTYPE r [\n<!ENTITY e \"<i>in</i>&amp;\">\n<!ENTITY t \"plain\">\n"
                      "<!ATTLIST a id ID #IMPLIED d CDATA 'def&lt;'>\n]>\n"
                      "<r><a id='x'>&e;&t;</a><a>&t;<b>&e;</b></a><c q='&t;'/></r>");
    // A CDATA section cannot hold "]]>", so that text is split: the first section ends in "]]" and
    // the second holds only ">". The last section is empty.
    QTest::newRow("CDATA, comments, PIs inside")
        << QByteArray("<r><a><![CDATA[<x> & ]]]]><![CDATA[>]]></a><!--c--><?p d?><b/>"
                      "<![CDATA[]]></r>");
    // The prefix p means urn:q on p:c only; the later p:a, a sibling further up, is back to the
    // root's urn:p.
    QTest::newRow("namespaces on the way down")
        << QByteArray("<r xmlns='urn:d' xmlns:p='urn:p'><p:a p:k='v'><b xmlns='urn:e'>"
                      "<p:c xmlns:p='urn:q' p:z='1'/></b></p:a><p:a/></r>");
    // A raw tab or line break in an attribute reads back as a space, so these must stay
    // references. In the text, &#13; is a real carriage return, while the raw \r\n is read as one
    // \n.
    QTest::newRow("characters to escape, breaks in attributes")
        << QByteArray("<r><a v='&lt;&amp;&quot;&#9;&#10;&#13;\"'>&lt;&gt;&amp;&#13;\r\nx</a>"
                      "<b>&#x1F600;</b></r>");
    QTest::newRow("non-ASCII in names, text and attributes")
        << QByteArray("<?xml version='1.0' encoding='UTF-8'?><ルート 属性='値'>日本語<子 a='é'/>"
                      "</ルート>");
    QTest::newRow("Shift_JIS file")
        << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r a=\"\x93\xfa\">"
                      "\x93\xfa\x96\x7b<b/></r>");
    QTest::newRow("UTF-16 with a byte order mark")
        << QByteArray("\xFF\xFE<\0r\0>\0<\0a\0/\0>\0\xE5\x65<\0/\0r\0>\0", 26);
    QTest::newRow("root alone") << QByteArray("<r/>");
    QTest::newRow("root with text only") << QByteArray("<r>only text</r>\n");
    QTest::newRow("white space between the elements")
        << QByteArray("<r>\n\t<a>\n\t\t<b/>\n\t</a>\n\t<a>\n\t</a>\n</r>");
    // Each item holds two elements, so the row has 901 with the list: fewer than the largest slice
    // size tried, 1000, and far more than the others.
    QByteArray many = "<list>";
    for (int i = 0; i < 300; ++i)
        many += "<item n='" + QByteArray::number(i) + "'><name>x" + QByteArray::number(i)
            + "</name> <v>" + QByteArray::number(i * 7) + "</v></item>\n";
    many += "</list>";
    QTest::newRow("many siblings") << many;
}

void TestOpenText::sameTextAsTheWholeTree()
{
    QFETCH(QByteArray, bytes);
    const QString path = write(bytes);
    xml::Document whole;
    QVERIFY2(whole.load(path), qPrintable(whole.parseError().reason));
    const QByteArray expected = whole.xmlUtf8();
    const int slice = xml::detail::g_textSliceElements;
    // Every slice size, down to a write after each element.
    for (int every : {1, 2, 3, 5, 1000}) {
        xml::detail::g_textSliceElements = every;
        xml::Document doc;
        QByteArray text;
        const bool ok = doc.loadText(path, &text);
        xml::detail::g_textSliceElements = slice;
        QVERIFY2(ok, qPrintable(doc.parseError().reason));
        QCOMPARE(text, expected);
        // The text is the only result: the document must not keep a tree.
        QVERIFY(doc.isEmpty());
    }
}

void TestOpenText::failsAsTheWholeTree_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Five elements are complete before </r> meets the open e, so the error comes when text may
    // already have been written.
    QTest::newRow("end tag missing late") << QByteArray("<r><a><b/><c/><d/></a><e>\n<f/></r>");
    QTest::newRow("undeclared entity") << QByteArray("<r><a/><b/><c>&nope;</c></r>");
    QTest::newRow("second root") << QByteArray("<r><a/><b/></r><r/>");
    // The length is given because a literal passed without one would end at the NUL, after 19
    // bytes, and leave a well-formed file.
    QTest::newRow("NUL after the elements") << QByteArray("<r><a/><b/><c/></r>\0<x/>", 25);
    QTest::newRow("empty") << QByteArray();
}

void TestOpenText::failsAsTheWholeTree()
{
    QFETCH(QByteArray, bytes);
    const QString path = write(bytes);
    xml::Document whole;
    QVERIFY(!whole.load(path));
    const int slice = xml::detail::g_textSliceElements;
    // The smallest slice gives the most chances for text to be written ahead of the error.
    xml::detail::g_textSliceElements = 1;
    xml::Document doc;
    // Filled beforehand, so that the check for an empty text shows that a failed loadText() clears
    // it.
    QByteArray text = "left over";
    const bool ok = doc.loadText(path, &text);
    xml::detail::g_textSliceElements = slice;
    QVERIFY(!ok);
    QVERIFY(text.isEmpty());
    QCOMPARE(doc.parseError().reason, whole.parseError().reason);
    QCOMPARE(doc.parseError().line, whole.parseError().line);
    QCOMPARE(doc.parseError().linepos, whole.parseError().linepos);
}

QTEST_GUILESS_MAIN(TestOpenText)

#include "test_open_text.moc"
