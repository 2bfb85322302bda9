// Completion in the stylesheet pane: what the list offers where, when it opens by itself, the
// document's names, and choosing from it with the keyboard.
#include "GuiTestSupport.h"
#include "MainWindowTest.h"
#include "core/text/Completion.h"
#include "core/transform/NameCollector.h"
#include "frmMainTestAccess.h"
#include "gui/main/frmMain.h"
#include "gui/panes/CompletionList.h"
#include "gui/panes/TextPane.h"

#include <QComboBox>
#include <QTest>

using namespace completion;
using namespace testsupport;

// QFETCH carries test data in QVariants, so Context has to be a registered metatype. The macro has
// to stand at global scope, before the first addColumn<Context>.
Q_DECLARE_METATYPE(completion::Context)

namespace {

const QString kSheet = QStringLiteral(
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n");

// Element names come first and attribute names, with their "@", second: the same form collectNames
// gives. Rows in an expression context look for these three names in the list.
DocumentNames fixtureNames()
{
    return {{QStringLiteral("item"), QStringLiteral("root")}, {QStringLiteral("@id")}};
}

// A text with "|" where the caret stands.
std::pair<QString, QString> split(const QString& marked)
{
    // The first "|" is the caret, so "<a|>" gives "<a" and ">". The text must have one, since
    // first() and sliced() do not accept the -1 of a failed search. An XPath union in front of the
    // caret cannot be written in this form.
    const qsizetype at = marked.indexOf(u'|');
    return {marked.first(at), marked.sliced(at + 1)};
}

// Asks Scintilla for the highlighted entry of the open list. The message is not told the size of
// the buffer, so an entry has to fit in 1024 bytes with its end mark. The buffer starts as zeros,
// so with no list open the result is an empty string.
QString currentEntry(TextPane* pane)
{
    QByteArray entry(1024, '\0');
    pane->SendScintilla(QsciScintillaBase::SCI_AUTOCGETCURRENTTEXT, 0ul, entry.data());
    return QString::fromUtf8(entry.constData());
}

}  // namespace

// Tests in two groups: the first four call the completion functions directly with plain text, the
// others type into the stylesheet pane of a real window and look at the list that opens.
class TestCompletion : public MainWindowTest {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well, so no row sees text, names or
    // an open list left by the row before it.
    void init() { openMainWindow(); }
    void cleanup() { closeMainWindow(); }

    void places_data();
    void places();
    void opensOnTyping_data();
    void opensOnTyping();
    void documentNames();
    void namesAreCapped();

    void listInPane_data();
    void listInPane();
    void namesArriveAfterThePaneRests();
    void keywordInsertsAsInsertButton_data();
    void keywordInsertsAsInsertButton();
    void enterAndTabAccept_data();
    void enterAndTabAccept();
    void escapeCloses();
    void ordinaryTypingOpensNothing();
};

// In each row "|" marks the caret, typed is the part of a name that already stands in front of it,
// and size is the length of the whole list. A row gives -1 where the list also holds entries that
// the test does not want to pin down.
void TestCompletion::places_data()
{
    QTest::addColumn<QString>("marked");
    QTest::addColumn<Context>("context");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("includes");
    QTest::addColumn<QStringList>("excludes");
    QTest::addColumn<int>("size");  // -1: not checked

    const QStringList none;
    QTest::newRow("after <") << kSheet + "<|" << Context::ElementName << ""
                             << QStringList {"xsl:template", "xsl:value-of", "xsl:fallback"} << none << 35;
    // The list is not narrowed by what is typed: with "xsl:te" in front of the caret it still has
    // the 35 entries it has right after "<".
    QTest::newRow("element typed") << kSheet + "  <xsl:te|" << Context::ElementName << "xsl:te"
                                   << QStringList {"xsl:template"} << none << 35;
    // The prefix is taken from the text's own namespace declaration. With x bound to the XSLT
    // namespace the list has "x:template", and "xsl:template" must be gone.
    QTest::newRow("own prefix")
        << "<x:stylesheet xmlns:x='http://www.w3.org/1999/XSL/Transform'>\n<|"
        << Context::ElementName << "" << QStringList {"x:template"} << QStringList {"xsl:template"} << 35;
    // With XSLT as the default namespace the names carry no prefix. The count stays 35, as only
    // the spelling changes.
    QTest::newRow("default namespace")
        << "<stylesheet xmlns=\"http://www.w3.org/1999/XSL/Transform\">\n<|"
        << Context::ElementName << "" << QStringList {"template", "for-each"} << QStringList {"xsl:template"} << 35;
    QTest::newRow("template tag") << kSheet + "<xsl:template |" << Context::Attribute << ""
                                  << QStringList {"match", "mode", "name", "priority"} << none << 4;
    QTest::newRow("attribute typed") << kSheet + "<xsl:template na|" << Context::Attribute << "na"
                                     << QStringList {"name"} << none << 4;
    // The ">" inside the quoted match value must not end the tag, or the caret would be in
    // content. As match is already there, three of the four attributes of xsl:template are left.
    QTest::newRow("present in front") << kSheet + "<xsl:template match=\"a>b\" |>" << Context::Attribute << ""
                                      << QStringList {"mode", "name", "priority"} << QStringList {"match"} << 3;
    // Attributes behind the caret count as present too, which is why placeAt is given the text on
    // both sides. Here order and select are taken and three names remain.
    QTest::newRow("present behind") << kSheet + "<xsl:sort | order='descending' select=\"@n\"/>"
                                    << Context::Attribute << ""
                                    << QStringList {"case-order", "data-type", "lang"} << QStringList {"order", "select"} << 3;
    // A literal element is offered only the attributes XSLT defines for it, and these carry the
    // stylesheet's prefix, unlike the attributes of an XSLT element.
    QTest::newRow("literal element") << kSheet + "<p |" << Context::Attribute << ""
                                     << QStringList {"xsl:use-attribute-sets"} << none << 4;
    // An expression offers functions with their opening parenthesis together with the document's
    // elements and attributes.
    QTest::newRow("select") << kSheet + "<xsl:value-of select=\"|" << Context::Expression << ""
                            << QStringList {"count(", "document(", "item", "root", "@id"} << none << -1;
    // The "@" belongs to the typed word, so that choosing "@id" replaces "@i" and does not double
    // the sign. The steps in front, "root/item/", are not part of it.
    QTest::newRow("attribute step") << kSheet + "<xsl:for-each select='root/item/@i|" << Context::Expression << "@i"
                                    << QStringList {"@id"} << none << -1;
    // A ">" in an attribute value is a comparison here, not the end of the tag. The word starts
    // anew after "(", so nothing counts as typed.
    QTest::newRow("test after >") << kSheet + "<xsl:if test=\"a > 1 and not(|" << Context::Expression << ""
                                  << QStringList {"item", "position("} << none << -1;
    QTest::newRow("match") << kSheet + "<xsl:template match=\"ro|" << Context::Expression << "ro"
                           << QStringList {"root"} << none << -1;
    QTest::newRow("number count") << kSheet + "<xsl:number count=\"|" << Context::Expression << ""
                                  << QStringList {"item"} << none << -1;
    QTest::newRow("key use") << kSheet + "<xsl:key name=\"k\" match=\"item\" use=\"|" << Context::Expression << ""
                             << QStringList {"@id"} << none << -1;
    // Inside an XPath string literal names make no sense, so the list is empty although the
    // attribute holds an expression. The next row closes the literal and gets the list back.
    QTest::newRow("string literal") << kSheet + "<xsl:if test=\"@a = 'x|" << Context::Other << "" << none << none << 0;
    QTest::newRow("after string literal") << kSheet + "<xsl:if test='@a = \"x\" and |" << Context::Expression << ""
                                          << QStringList {"@id"} << none << -1;
    // The attributes in this row and the next two do not hold an expression, so an open quote in
    // them gives Other and an empty list.
    QTest::newRow("number format") << kSheet + "<xsl:number format=\"|" << Context::Other << "" << none << none << 0;
    QTest::newRow("template name") << kSheet + "<xsl:template name=\"|" << Context::Other << "" << none << none << 0;
    QTest::newRow("literal attribute") << kSheet + "<p class=\"|" << Context::Other << "" << none << none << 0;
    // Both br, which is empty, and xsl:if, which is closed, are passed over. The stylesheet
    // element is open as well, but only the innermost open element may be closed, so the size is
    // 1.
    QTest::newRow("closing tag")
        << kSheet + "<xsl:template match=\"/\">\n  <xsl:if test=\"1\"><br/></xsl:if>\n</|"
        << Context::ClosingTag << "" << QStringList {"xsl:template"} << none << 1;
    // Tags inside a comment or a CDATA section open nothing, b closes itself, and the ">" in the
    // value of x does not end the tag of e. Counting any of these wrongly would offer another name
    // than a.
    QTest::newRow("closing past comment and CDATA")
        << kSheet + "<a><b/><!-- <c> --><![CDATA[<d>]]><e x='>'></e></|" << Context::ClosingTag << ""
        << QStringList {"a"} << none << 1;
    QTest::newRow("closing typed") << kSheet + "<xsl:template></xsl:t|" << Context::ClosingTag << "xsl:t"
                                   << QStringList {"xsl:template"} << none << 1;
    // Without kSheet in front no element is open, so there is no name to close and the list stays
    // empty.
    QTest::newRow("closing, none open") << QString("</|") << Context::ClosingTag << "" << none << none << 0;
    // The word in front of the caret is reported in content too. It is the context, not an empty
    // typed, that keeps the list empty.
    QTest::newRow("content") << kSheet + "<xsl:template match=\"/\">text|" << Context::Content << "text"
                             << none << none << 0;
    QTest::newRow("after empty tag") << kSheet + "<xsl:value-of select=\"x\"/> |" << Context::Content << ""
                                     << none << none << 0;
    QTest::newRow("comment") << kSheet + "<!-- <xsl:te|" << Context::Other << "xsl:te" << none << none << 0;
    QTest::newRow("CDATA") << kSheet + "<![CDATA[ <|" << Context::Other << "" << none << none << 0;
}

// Runs the three steps in the order they depend on each other: the prefix from the text before the
// caret, the place from both sides of it and the prefix, then the list from the place, the prefix
// and the names.
void TestCompletion::places()
{
    QFETCH(QString, marked);
    QFETCH(Context, context);
    QFETCH(QString, typed);
    QFETCH(QStringList, includes);
    QFETCH(QStringList, excludes);
    QFETCH(int, size);
    const auto [before, after] = split(marked);
    const QString prefix = xsltPrefix(before);
    const Place place = placeAt(before, after, prefix);
    QCOMPARE(place.context, context);
    QCOMPARE(place.typed, typed);
    const DocumentNames names = fixtureNames();
    const QStringList list = candidates(place, prefix, &names);
    for (const QString& name : includes)
        QVERIFY2(list.contains(name), qPrintable(name + " missing from " + list.join(u' ')));
    for (const QString& name : excludes)
        QVERIFY2(!list.contains(name), qPrintable(name));
    if (size >= 0)
        QCOMPARE(list.size(), size);
}

// Each text ends with the character just typed. Whether the list opens depends on that character
// and on the place together: "/" opens it after "<" and in a select, a quote only where the
// attribute holds an expression. These texts carry no caret mark, so the "|" in the union row is a
// real one.
void TestCompletion::opensOnTyping_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("opens");
    QTest::newRow("<") << "<" << true;
    // The list has opened at "<" already. Opening it again at each further letter would bring it
    // back after the user closed it.
    QTest::newRow("<x") << "<x" << false;
    QTest::newRow("</") << "<a></" << true;
    QTest::newRow("</a") << "<a></a" << false;
    QTest::newRow("opening quote") << "<xsl:value-of select=\"" << true;
    QTest::newRow("step") << "<xsl:value-of select='a/" << true;
    QTest::newRow("predicate") << "<xsl:value-of select='a[" << true;
    QTest::newRow("argument") << "<xsl:if test=\"count(a," << true;
    QTest::newRow("union") << "<xsl:if test=\"a|" << true;
    QTest::newRow("attribute step") << "<xsl:value-of select='a/@" << true;
    QTest::newRow("inside a name") << "<xsl:value-of select='ab" << false;
    // An attribute could stand here, but a plain space does not open the list; Ctrl+Space has to
    // ask for it.
    QTest::newRow("start tag space") << "<xsl:template " << false;
    QTest::newRow("plain attribute") << "<xsl:template name=\"" << false;
    QTest::newRow("content") << "<p>a, b (c) / d" << false;
    QTest::newRow("comment") << "<!-- <" << false;
}

void TestCompletion::opensOnTyping()
{
    QFETCH(QString, before);
    QFETCH(bool, opens);
    // The namespace has to be written out, because inside this method the bare name means the test
    // method itself. The rows declare no namespace, so the prefix is given as "xsl".
    QCOMPARE(completion::opensOnTyping(placeAt(before, {}, u"xsl"), before), opens);
}

void TestCompletion::documentNames()
{
    // Markup that is not an element or attribute gives no name; a text that does not parse
    // still gives what it has.
    const QByteArray doc = "<?xml version='1.0'?>\n<!DOCTYPE r [<!ELEMENT r ANY>]>\n"
                           "<r xmlns='urn:x' xmlns:p=\"urn:p\"><!-- <fake attr='1'> -->"
                           "<p:item id='a>b' p:kind=\"x\"/><![CDATA[<cdata x='1'>]]><?pi <pi?>"
                           "<élément été='1'>text</élément><broken att";
    // The ">" in the value of id must not end the tag, or p:kind would be lost. The last tag has
    // no end: broken is still taken, while att, which has no value yet, is not.
    const DocumentNames names = collectNames(doc);
    // The names come sorted, with "élément" behind the plain letters. Neither fake, cdata nor pi
    // is among them.
    QCOMPARE(names.elements, (QStringList {"broken", "p:item", "r", "élément"}));
    // Namespace declarations are not offered as attributes: xmlns and xmlns:p are missing here. A
    // prefixed name gets its "@" in front of the prefix.
    QCOMPARE(names.attributes, (QStringList {"@id", "@p:kind", "@été"}));
}

void TestCompletion::namesAreCapped()
{
    // Gives 201 different names, r and a hundred each of elements and attributes, so a limit of 10
    // is reached early in the text.
    QByteArray doc = "<r>";
    for (int i = 0; i < 100; ++i)
        doc += "<e" + QByteArray::number(i) + " a" + QByteArray::number(i) + "='1'/>";
    const DocumentNames names = collectNames(doc, 10);
    // The limit holds for both lists together, not for each of them.
    QVERIFY(names.elements.size() + names.attributes.size() <= 10);
    // The name met first is kept when the limit cuts off the rest.
    QVERIFY(names.elements.contains("r"));
}

// The marked text is put into the pane in one go and typed is then entered by key at the mark.
// Rows with ctrlSpace ask for the list; the others rely on the last key typed to open it.
void TestCompletion::listInPane_data()
{
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ctrlSpace");
    QTest::addColumn<QStringList>("includes");
    QTest::addColumn<int>("size");  // -1: not checked
    QTest::newRow("after <") << kSheet + "|" << "<" << false << QStringList {"xsl:template"} << 35;
    // In the pane the list also has the titles of the snippets from the insert box, so it is
    // longer than the four attributes and its size is not checked.
    QTest::newRow("template tag") << kSheet + "<xsl:template |>" << "" << true
                                  << QStringList {"match", "mode", "name", "priority", "xsl:for-each（繰り返し）"} << -1;
    // The quote is typed as the last key, and that is what opens the list. Its contents come from
    // the XML pane's text as well as from the XPath functions.
    QTest::newRow("select, document names") << kSheet + "<xsl:value-of |/>" << "select=\"" << false
                                            << QStringList {"item", "@id", "root", "count("} << -1;
    QTest::newRow("step") << kSheet + "<xsl:for-each select=\"root|\">" << "/" << false
                          << QStringList {"item", "@id"} << -1;
    // The paragraph is closed already, so the one name offered is the template's.
    QTest::newRow("after </") << kSheet + "<xsl:template match=\"/\">\n  <p>x</p>\n|" << "</" << false
                              << QStringList {"xsl:template"} << 1;
}

void TestCompletion::listInPane()
{
    QFETCH(QString, marked);
    QFETCH(QString, typed);
    QFETCH(bool, ctrlSpace);
    QFETCH(QStringList, includes);
    QFETCH(int, size);
    // The document names come from the XML pane and are normally collected only after it has
    // rested. Starting the collection here and waiting for it puts them in place before the typing
    // opens the list.
    controls(*m_w).txtXML->setText(QStringLiteral("<root><item id=\"1\"/></root>"));
    m_w->collectDocumentNames();
    m_w->documentNames().wait();
    const auto [before, after] = split(marked);
    controls(*m_w).txtXSL->setText(before + after);
    // The pane holds line breaks as "\r\n", so each "\n" in front of the caret counts as two
    // positions. For "ab\ncd" that is 5 + 1 = 6.
    controls(*m_w).txtXSL->setSelStart(before.size() + before.count(u'\n'));
    controls(*m_w).txtXSL->setFocus();
    typeText(controls(*m_w).txtXSL, typed);
    if (ctrlSpace)
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_Space, Qt::ControlModifier);
    CompletionList* list = m_w->completionList();
    QVERIFY(list->isOpen());
    for (const QString& name : includes)
        QVERIFY2(list->items().contains(name), qPrintable(name + " missing from " + list->items().join(u' ')));
    if (size >= 0)
        QCOMPARE(list->items().size(), size);
}

void TestCompletion::namesArriveAfterThePaneRests()
{
    // A window that has just opened has collected nothing, and names() is then null.
    QVERIFY(!m_w->documentNames().names());
    typeText(controls(*m_w).txtXML, QStringLiteral("<doc><entry key='k'/></doc>"));
    // Nothing is collected while the pane changes; a moment after it rests, the names are in.
    QVERIFY(!m_w->documentNames().names());
    // Runs the event loop until the names are in, for at most five seconds. The null test has to
    // come first, since elements can only be read once a collection has finished.
    QTRY_VERIFY_WITH_TIMEOUT(m_w->documentNames().names()
                                 && m_w->documentNames().names()->elements.contains("entry"),
                             5000);
    QCOMPARE(m_w->documentNames().names()->attributes, QStringList {"@key"});
}

void TestCompletion::keywordInsertsAsInsertButton_data()
{
    // Text in front of the caret, what is typed before Ctrl+Space, and the text that 挿入 is
    // given instead: the typed word, and a "<" a snippet brings itself, give way to the snippet.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("forInsert");
    // Two line breaks stand in front of the caret, one from kSheet and one here, so its position
    // in the pane is the length of the text plus 2.
    const QString line = kSheet + "<xsl:template match=\"/\">\n    ";
    QTest::newRow("nothing typed") << line << "" << line;
    QTest::newRow("word typed") << line << "xsl:for" << line;
    QTest::newRow("element typed") << line << "<xsl:fo" << line;
}

// Inserts the same snippet twice, first with the insert button and then through the list, and
// compares text and caret. The test therefore holds no copy of the snippet and goes on working
// when its wording changes.
void TestCompletion::keywordInsertsAsInsertButton()
{
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(QString, forInsert);
    const QString title = QStringLiteral("xsl:for-each（繰り返し）");
    const int index = controls(*m_w).cmbXSL->findText(title);
    // A title that is not found gives -1, and entry 0 is the one the box is set back to below, so
    // only a higher index is usable.
    QVERIFY(index > 0);

    controls(*m_w).txtXSL->setText(forInsert + "</xsl:template>");
    controls(*m_w).txtXSL->setSelStart(forInsert.size() + forInsert.count(u'\n'));
    controls(*m_w).cmbXSL->setCurrentIndex(index);
    m_w->cmdInsert_Click();
    // Text and caret are kept now, because the second half uses the same pane and overwrites both.
    const QString expected = controls(*m_w).txtXSL->text();
    const qsizetype expectedCaret = controls(*m_w).txtXSL->selStart();

    controls(*m_w).txtXSL->setText(text + "</xsl:template>");
    controls(*m_w).txtXSL->setSelStart(text.size() + text.count(u'\n'));
    // Takes the snippet out of the insert box, so that the second insertion has to get it from the
    // list entry.
    controls(*m_w).cmbXSL->setCurrentIndex(0);
    controls(*m_w).txtXSL->setFocus();
    typeText(controls(*m_w).txtXSL, typed);
    QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(m_w->completionList()->isOpen());
    // Down the list to the keyword, as the user goes.
    for (int i = 0; i < 200 && currentEntry(controls(*m_w).txtXSL) != title; ++i)
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_Down);
    // The loop above gives up after 200 keys. This comparison turns that into a failure which
    // shows where the list stood.
    QCOMPARE(currentEntry(controls(*m_w).txtXSL), title);
    QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_Return);
    QVERIFY(!m_w->completionList()->isOpen());
    QCOMPARE(controls(*m_w).txtXSL->text(), expected);
    QCOMPARE(controls(*m_w).txtXSL->selStart(), expectedCaret);
    // One step: undo gives back what was typed.
    QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_Z, Qt::ControlModifier);
    // Removing the typed word and inserting the snippet have to be one undo action. With two, a
    // single Ctrl+Z would leave the text without the word. The pane gives its text with "\r\n", so
    // the expected text is converted.
    QCOMPARE(controls(*m_w).txtXSL->text(),
             QString(text + typed + "</xsl:template>").replace("\n", "\r\n"));
}

// The typed text follows the two spaces already in the pane, and result is the whole line after
// accepting. No row declares a namespace, and the list still offers names with "xsl:".
void TestCompletion::enterAndTabAccept_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("Enter, element") << int(Qt::Key_Return) << "<xsl:apply-t" << "  <xsl:apply-templates";
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << "<xsl:value" << "  <xsl:value-of";
    QTest::newRow("Tab, element") << int(Qt::Key_Tab) << "<xsl:for" << "  <xsl:for-each";
    // A closing tag is finished with its ">", so "</" becomes "</a>". A chosen element name gets
    // no ">", since attributes may follow.
    QTest::newRow("Enter, closing tag") << int(Qt::Key_Return) << "<a></" << "  <a></a>";
    // The entry replaces the typed letters and brings its parenthesis: "cou" becomes "count(", not
    // "coucount(".
    QTest::newRow("Tab, function") << int(Qt::Key_Tab) << "<xsl:if test=\"cou" << "  <xsl:if test=\"count(";
}

void TestCompletion::enterAndTabAccept()
{
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    // The two spaces give the line an indentation, which the last Enter of the test has to repeat.
    controls(*m_w).txtXSL->setText(QStringLiteral("  "));
    controls(*m_w).txtXSL->setSelStart(2);
    controls(*m_w).txtXSL->setFocus();
    typeText(controls(*m_w).txtXSL, typed);
    // Most rows open the list at "<", "</" or the quote. Should it be closed by the end of the
    // typing, Ctrl+Space brings it back for the word at the caret.
    if (!m_w->completionList()->isOpen())
        QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(m_w->completionList()->isOpen());
    QTest::keyClick(controls(*m_w).txtXSL, Qt::Key(key));
    QVERIFY(!m_w->completionList()->isOpen());
    // The text has to match exactly: the key that accepts an entry must not add its own line break
    // or tab.
    QCOMPARE(controls(*m_w).txtXSL->text(), result);
    QCOMPARE(controls(*m_w).txtXSL->selStart(), result.size());
    // With the list closed, Enter is the pane's own again.
    QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_Return);
    // The pane breaks the line and carries over the indentation of two spaces.
    QCOMPARE(controls(*m_w).txtXSL->text(), result + "\r\n  ");
}

void TestCompletion::escapeCloses()
{
    controls(*m_w).txtXSL->setFocus();
    // The list opens at "<" and has to stay open while the name is typed.
    typeText(controls(*m_w).txtXSL, QStringLiteral("<xsl:te"));
    QVERIFY(m_w->completionList()->isOpen());
    QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_Escape);
    QVERIFY(!m_w->completionList()->isOpen());
    QCOMPARE(controls(*m_w).txtXSL->text(), QStringLiteral("<xsl:te"));
    // Typing on does not bring it back inside the name.
    typeText(controls(*m_w).txtXSL, QStringLiteral("m"));
    QVERIFY(!m_w->completionList()->isOpen());
}

// Types the very characters that open the list in an expression, such as "(", ",", "|", "/", a
// quote and "[", into the content of a template, where they are ordinary text.
void TestCompletion::ordinaryTypingOpensNothing()
{
    controls(*m_w).txtXSL->setText(kSheet + "<xsl:template match=\"/\">");
    // length() already counts in the pane's own positions, so no line breaks have to be added.
    controls(*m_w).txtXSL->setSelStart(controls(*m_w).txtXSL->length());
    controls(*m_w).txtXSL->setFocus();
    for (QChar c : QStringLiteral("Text, (with) some | marks / and 'quotes' [here]")) {
        // One character at a time, so that a list which opens and closes again at the next key is
        // noticed, and the message names the key.
        typeText(controls(*m_w).txtXSL, QString(c));
        QVERIFY2(!m_w->completionList()->isOpen(), qPrintable(QString(c)));
    }
}

// The tests create widgets, which need the QApplication that this macro sets up.
QTEST_MAIN(TestCompletion)
#include "test_completion.moc"
