// The panes' editor: find and replace, go to line, the cleared key map, marks, what assistive
// technology reads, input methods and the remembered zoom, all through the real windows.
#include "MainWindowTest.h"
#include "frmMainTestAccess.h"
#include "gui/panes/FindBar.h"
#include "gui/panes/GoToLine.h"
#include "gui/panes/MatchHighlight.h"
#include "gui/panes/PaneAccessible.h"
#include "gui/panes/StatusLine.h"
#include "gui/panes/TextPane.h"

#include <QAccessible>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QStandardPaths>

// Drives the XML and XSL panes of a real main window with key presses, method calls and input
// events, and reads the outcome back from the panes, their child widgets and the Scintilla
// component. Each test function and each data row gets a window of its own, while the zoom
// outlives the window and has to be put back. Two ways of counting occur: the panes count
// characters with CR LF as two, and the component counts UTF-8 bytes. Where the program reacts
// only after the event loop has run, the checks wait with QTRY macros.
class TestEditor : public MainWindowTest {
    Q_OBJECT

private slots:
    void init() { openMainWindow(); }
    void cleanup() { closeMainWindow(); }

    void findNext_data();
    void findNext();
    void findWraps();
    void findAll_data();
    void findAll();
    void replaceAllIsOneUndoStep();
    void goToLine();
    void componentKeysCleared_data();
    void componentKeysCleared();
    void redoKeys();
    void marks();
    void accessibleText();
    void inputMethodJapanese();
    void zoomRemembered();
    void encodingDeclaration_data();
    void encodingDeclaration();
    void stylesOnlyWhatIsShown();
    void matchingPartner_data();
    void matchingPartner();
    void everyStyleInTheInstalledFace();

private:
    // Opens the bar the way a user does, with Ctrl+F or, for replacing, Ctrl+H. Gives null when no
    // visible bar came up, so callers check the result before using it.
    FindBar* openFind(TextPane* pane, bool replace)
    {
        pane->setFocus();
        QTest::keyClick(pane, replace ? Qt::Key_H : Qt::Key_F, Qt::ControlModifier);
        auto* bar = pane->findChild<FindBar*>();
        return bar && bar->isVisible() ? bar : nullptr;
    }
};

void TestEditor::findNext_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<int>("selStart");  // of the first match; -1: none
    QTest::addColumn<int>("length");
    // Positions count CR LF as two, also behind Japanese text.
    QTest::newRow("plain, second line") << "日本\r\nab Ab" << "Ab" << false << false << false << 4 << 2;
    // "日本" and the line break take 4 positions, so "ab" starts at 4 and "Ab" at 7. Matching the
    // case passes over the first.
    QTest::newRow("case") << "日本\r\nab Ab" << "Ab" << true << false << false << 7 << 2;
    // The "ab" at 0 is only the start of "abc" and does not count.
    QTest::newRow("whole word") << "abc ab" << "ab" << false << true << false << 4 << 2;
    // The second line starts at 3, and n="12" begins three characters further on and is six long.
    QTest::newRow("regex") << "x\r\n<a n=\"12\"/>" << "n=\"[0-9]+\"" << false << false << true << 6
                           << 6;
    QTest::newRow("none") << "abc" << "z" << false << false << false << -1 << 0;
}

void TestEditor::findNext()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(bool, regex);
    QFETCH(int, selStart);
    QFETCH(int, length);
    TextPane* pane = controls(*m_w).txtXML;
    pane->setText(text);
    FindBar* bar = openFind(pane, false);
    QVERIFY(bar);
    // The options are in the order match case, whole word, regular expression.
    bar->setPattern(pattern, {matchCase, wholeWord, regex});
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    // Without a match nothing may be selected. Where the caret stands then is not checked.
    if (selStart < 0) {
        QCOMPARE(pane->selectionLength(), qsizetype(0));
        return;
    }
    QCOMPARE(pane->selStart(), qsizetype(selStart));
    QCOMPARE(pane->selectionLength(), qsizetype(length));
    // The bar is no box: the pane still takes typing.
    QVERIFY(!QApplication::activeModalWidget());
}

// The matches are at 0, 3 and 6. F3 goes forward, Shift+F3 back, and going back from the first one
// leads to the last.
void TestEditor::findWraps()
{
    TextPane* pane = controls(*m_w).txtXSL;
    pane->setText(QStringLiteral("a1 a2 a3"));
    FindBar* bar = openFind(pane, false);
    QVERIFY(bar);
    bar->setPattern(QStringLiteral("a"), {});
    // Focus returns to the pane while the bar stays open, since F3 has to work from the text as
    // well.
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_F3);
    // A match that starts right at the caret counts, or the first F3 would go to 3.
    QCOMPARE(pane->selStart(), qsizetype(0));
    QTest::keyClick(pane, Qt::Key_F3);
    QCOMPARE(pane->selStart(), qsizetype(3));
    QTest::keyClick(pane, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(pane->selStart(), qsizetype(0));
    QTest::keyClick(pane, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(pane->selStart(), qsizetype(6));  // wrapped to the last
    QTest::keyClick(bar->findField(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
}

// The starts are positions in the component's text, where a line break is one byte and a Japanese
// character three in UTF-8.
void TestEditor::findAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QList<int>>("starts");  // byte positions in the LF form; empty ones unmarked
    using L = QList<int>;
    QTest::newRow("any case") << "Ab ab aB" << "ab" << false << false << false << L{0, 3, 6};
    QTest::newRow("case") << "Ab ab aB" << "ab" << true << false << false << L{3};
    // The underscore counts as part of a word, so "ab_" is no match, while the parentheses around
    // the last "ab" are word ends.
    QTest::newRow("whole word") << "ab abc ab_ (ab)" << "ab" << false << true << false << L{0, 12};
    QTest::newRow("pattern characters literal") << "a.b axb" << "a.b" << false << false << false
                                                << L{0};
    // The first line is 10 bytes long and its LF one more, so the second line starts at 11 and its
    // attribute at 14.
    QTest::newRow("regex") << "<a n=\"1\"/>\r\n<b n=\"22\"/>" << "n=\"[0-9]+\"" << false << false
                           << true << L{3, 14};
    // Matches stay within a line, as the component's search finds them.
    QTest::newRow("not across lines") << "a \r\n  b" << "\\s+b" << false << false << true << L{3};
    // An empty match at each line start is counted, though it has no character that could carry a
    // mark.
    QTest::newRow("empty matches") << "a\r\nb" << "^" << false << false << true << L{0, 2};
    // Three characters of three bytes and a space put the second match at 10; the first, behind
    // one character, is at 3.
    QTest::newRow("after Japanese") << "日本語 本" << "本" << false << false << false << L{3, 10};
    QTest::newRow("none") << "abc" << "z" << false << false << false << L{};
}

void TestEditor::findAll()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(bool, regex);
    QFETCH(QList<int>, starts);
    TextPane* pane = controls(*m_w).txtXML;
    pane->setText(text);
    FindBar* bar = openFind(pane, false);
    QVERIFY(bar);
    bar->setPattern(pattern, {matchCase, wholeWord, regex});
    // The returned count includes empty matches, so it is compared before the marks, which those
    // do not have.
    QCOMPARE(bar->findAll(), qsizetype(starts.size()));
    // Each match is marked from its start on, and nothing before it.
    for (const int at : starts) {
        if (pattern == u'^')
            break;
        QCOMPARE(pane->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 9, at), 1L);
        // The byte in front must be unmarked unless a match of its own starts there. This catches
        // marks set at character positions instead of byte positions.
        if (at > 0 && !starts.contains(at - 1))
            QCOMPARE(pane->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 9, at - 1), 0L);
    }
}

// The replacement uses the first group of the pattern, so each number is kept while the tags
// around it change. One undo must then bring back both replaced lines together.
void TestEditor::replaceAllIsOneUndoStep()
{
    TextPane* pane = controls(*m_w).txtXSL;
    const QString before = QStringLiteral("<a>1</a>\r\n<a>22</a>\r\n<b/>");
    pane->setText(before);
    // Cleared after the text is set, so the flag checked below comes from the replacement.
    m_w->mblnXSLChanged = false;
    FindBar* bar = openFind(pane, true);
    QVERIFY(bar);
    QVERIFY(bar->replaceField()->isVisible());
    bar->setPattern(QStringLiteral("<a>([0-9]+)</a>"), {false, false, true});
    bar->setReplacement(QStringLiteral("<c>\\1</c>"));
    QCOMPARE(bar->replaceAll(), qsizetype(2));
    QCOMPARE(pane->text(), QStringLiteral("<c>1</c>\r\n<c>22</c>\r\n<b/>"));
    QVERIFY(m_w->mblnXSLChanged);
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane->text(), before);
}

void TestEditor::goToLine()
{
    TextPane* pane = controls(*m_w).txtXML;
    pane->setText(QStringLiteral("a\r\nbb\r\nccc\r\nd"));
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_L, Qt::ControlModifier);
    auto* go = pane->findChild<GoToLine*>();
    QVERIFY(go && go->isVisible());
    go->field()->setText(QStringLiteral("3"));
    QTest::keyClick(go->field(), Qt::Key_Return);
    QVERIFY(!go->isVisible());
    QCOMPARE(pane->selStart(), qsizetype(7));
    QCOMPARE(pane->text(), QStringLiteral("a\r\nbb\r\nccc\r\nd"));  // nothing cut
    // A number past the end goes to the last line, which starts at 12, and is not refused.
    go->goTo(99);
    QCOMPARE(pane->selStart(), qsizetype(12));
}

void TestEditor::componentKeysCleared_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+L") << int(Qt::Key_L);  // would cut the line
    QTest::newRow("Ctrl+T") << int(Qt::Key_T);  // would swap lines
    QTest::newRow("Ctrl+D") << int(Qt::Key_D);  // would duplicate the line
    QTest::newRow("Ctrl+U") << int(Qt::Key_U);  // would lowercase
    // The Shift modifier is packed into the same integer as the key and taken out again in the
    // test. Ctrl is added there for all rows.
    QTest::newRow("Ctrl+Shift+U") << int(Qt::Key_U | Qt::SHIFT);
}

void TestEditor::componentKeysCleared()
{
    QFETCH(int, key);
    const QString text = QStringLiteral("aBc\r\ndEf\r\ngHi");
    for (TextPane* pane : {controls(*m_w).txtXML, controls(*m_w).txtXSL}) {
        pane->setText(text);
        // Selects "dEf" on the middle line. Its mixed case shows a case change, and the lines
        // above and below show a swap, a cut or a copy.
        pane->select(5, 8);
        pane->setFocus();
        // Splits the packed value: the masked bits are the modifiers, the rest is the key.
        QTest::keyClick(pane, Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::ControlModifier | Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        QCOMPARE(pane->text(), text);
        // Ctrl+L opens the line field instead of cutting. It is closed again before the next pane
        // gets its turn.
        if (auto* go = pane->findChild<GoToLine*>(); go->isVisible())
            QTest::keyClick(go->field(), Qt::Key_Escape);
    }
}

void TestEditor::redoKeys()
{
    TextPane* pane = controls(*m_w).txtXSL;
    pane->setFocus();
    testsupport::typeText(pane, QStringLiteral("ab"));
    // Each pass undoes to the empty text and redoes to "ab", so the second key combination starts
    // from the same state as the first. Both letters form one undo step.
    for (const QKeyCombination redo : {QKeyCombination(Qt::ControlModifier, Qt::Key_Y),
                                       QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)}) {
        QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(pane->text(), QString());
        QTest::keyClick(pane, redo.key(), redo.keyboardModifiers());
        QCOMPARE(pane->text(), QStringLiteral("ab"));
    }
}

void TestEditor::marks()
{
    TextPane* pane = controls(*m_w).txtXML;
    pane->setText(QStringLiteral("<a>\r\n<b>\r\n</a>"));
    pane->markLine(1, TextPane::Mark::Error, QStringLiteral("閉じタグがありません"));
    pane->markLine(2, TextPane::Mark::Warning, QStringLiteral("注意"));
    pane->markLine(7, TextPane::Mark::Error, QStringLiteral("no such line"));
    QCOMPARE(pane->markTooltip(1), QStringLiteral("閉じタグがありません"));
    QCOMPARE(pane->markTooltip(2), QStringLiteral("注意"));
    QCOMPARE(pane->markTooltip(0), QString());
    // The mask keeps bits 1 and 2: an error shows as 0x2, a warning as 0x4. Other markers on the
    // line do not disturb the comparison.
    QCOMPARE(pane->markersAtLine(1) & 0x6, 0x2);
    QCOMPARE(pane->markersAtLine(2) & 0x6, 0x4);
    pane->clearMarks();
    QCOMPARE(pane->markTooltip(1), QString());
    QCOMPARE(pane->markersAtLine(1), 0u);
    // An edit anywhere takes every mark of the pane away, also on lines it did not touch.
    pane->markLine(2, TextPane::Mark::Error, QStringLiteral("閉じタグがありません"));
    // Return at the very start pushes the marked line from 2 to 3, so both numbers are checked
    // below: the mark may neither move along nor stay behind.
    pane->setSelStart(0);
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Return);
    QCOMPARE(pane->markTooltip(3), QString());
    QCOMPARE(pane->markersAtLine(3), 0u);
    QCOMPARE(pane->markersAtLine(2), 0u);
}

void TestEditor::accessibleText()
{
    // Accessibility is switched on by hand, since no assistive technology runs beside the test,
    // and off again at the end.
    QAccessible::setActive(true);
    TextPane* pane = controls(*m_w).txtXSL;
    // The second line begins with a character outside the basic plane, which takes two UTF-16
    // units, so surrogate pairs are covered along with line breaks.
    pane->setText(QStringLiteral("日本\r\n𠀋x\r\nabc"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane);
    QVERIFY(iface);
    // Makes sure that the pane's own interface answers, not a general one for widgets.
    QVERIFY(dynamic_cast<PaneAccessible*>(iface));
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QAccessibleTextInterface* t = iface->textInterface();
    QVERIFY(t);
    // What a screen reader gets has one LF for each break, so it is two units shorter than the
    // pane's text. Positions have to be converted in both directions.
    const QString lf = QStringLiteral("日本\n𠀋x\nabc");
    QCOMPARE(t->characterCount(), int(lf.size()));
    QCOMPARE(t->text(0, t->characterCount()), lf);
    QCOMPARE(t->text(3, 6), QStringLiteral("𠀋x"));
    pane->setSelStart(9);  // in front of "abc": the model counts each break two
    // Two breaks lie in front of 9, each counted one less: 9 - 2 = 7.
    QCOMPARE(t->cursorPosition(), 7);
    pane->select(4, 11);
    int from = -1, to = -1;
    QCOMPARE(t->selectionCount(), 1);
    t->selection(0, &from, &to);
    // The start at 4 is behind one break and becomes 3; the end at 11 is behind two and becomes 9.
    QCOMPARE(from, 3);
    QCOMPARE(to, 9);
    // The way back: 7 becomes 9 in the pane, while the length stays 2 because no break lies
    // inside.
    t->setSelection(0, 7, 9);
    QCOMPARE(pane->selStart(), qsizetype(9));
    QCOMPARE(pane->selectionLength(), qsizetype(2));
    t->setCursorPosition(2);
    QCOMPARE(pane->selStart(), qsizetype(2));
    QAccessible::setActive(false);
}

// Plays a composition as an input method sends it: first the provisional reading, then the final
// text. Only the final text may stay in the document.
void TestEditor::inputMethodJapanese()
{
    TextPane* pane = controls(*m_w).txtXML;
    pane->setText(QStringLiteral("<a></a>"));
    pane->setSelStart(3);
    pane->setFocus();
    m_w->mblnXMLChanged = false;
    QInputMethodEvent preedit(QStringLiteral("にほん"), {});
    QApplication::sendEvent(pane, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(pane, &commit);
    QCOMPARE(pane->text(), QStringLiteral("<a>日本</a>"));
    // The caret goes behind the two committed characters: 3 + 2 = 5.
    QCOMPARE(pane->selStart(), qsizetype(5));
    QVERIFY(m_w->mblnXMLChanged);
}

void TestEditor::zoomRemembered()
{
    TextPane* pane = controls(*m_w).txtXML;
    pane->setFocus();
    // Ctrl+0 first, since the zoom is remembered and an earlier run may have left another. Then
    // two steps up and one down give 1.
    QTest::keyClick(pane, Qt::Key_0, Qt::ControlModifier);
    QTest::keyClick(pane, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(pane, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(pane, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(int(pane->SendScintilla(QsciScintillaBase::SCI_GETZOOM)), 1);
    // The zoom keys must not type their characters into the pane.
    QVERIFY(pane->text().isEmpty());
    // The other pane follows at once.
    QCOMPARE(int(controls(*m_w).txtXSL->SendScintilla(QsciScintillaBase::SCI_GETZOOM)), 1);
    // A new window starts at the remembered zoom, also in the result window.
    closeMainWindow();
    // Only a window built anew shows that the value was stored and not just held by the old panes.
    openMainWindow();
    QCOMPARE(int(controls(*m_w).txtXSL->SendScintilla(QsciScintillaBase::SCI_GETZOOM)), 1);
    controls(*m_w).txtXSL->setFocus();
    // Puts the stored zoom back to 0, so that the tests after this one start at normal size.
    QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(int(controls(*m_w).txtXSL->SendScintilla(QsciScintillaBase::SCI_GETZOOM)), 0);
}

void TestEditor::encodingDeclaration_data()
{
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("encoding");
    QTest::newRow("declared") << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" << "Shift_JIS";
    QTest::newRow("single quotes") << "<?xml version='1.0' encoding='EUC-JP'?>" << "EUC-JP";
    QTest::newRow("no encoding") << "<?xml version=\"1.0\"?>" << "UTF-8";
    // An attribute named encoding on an ordinary element is not a declaration, so the default
    // applies.
    QTest::newRow("no declaration") << "<a encoding=\"x\"/>" << "UTF-8";
}

void TestEditor::encodingDeclaration()
{
    QFETCH(QString, firstLine);
    QFETCH(QString, encoding);
    // The parsing is tested by itself first; after that the same value is looked for in the status
    // line of a pane.
    QCOMPARE(StatusLine::declaredEncoding(firstLine), encoding);
    TextPane* pane = controls(*m_w).txtXML;
    pane->setText(firstLine + QStringLiteral("\r\n<r/>"));
    pane->select(0, 2);
    auto* status = pane->findChild<StatusLine*>();
    QVERIFY(status);
    QTRY_COMPARE(status->text(), QStringLiteral("1:3  選択 2  ") + encoding);
}

void TestEditor::stylesOnlyWhatIsShown()
{
    // Longer than what is styled through to reach a view further down.
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("<item id=\"%1\">text</item>\r\n").arg(i);
    TextPane* pane = controls(*m_w).txtXML;
    pane->setText(text);
    pane->setFocus();
    // Looks one byte into the line, at the first letter of the tag name behind "<". Style 0 there
    // means that the line has not been styled.
    const auto styleAt = [pane](long line) {
        const long pos = pane->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line) + 1;
        return pane->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos);
    };
    QTRY_VERIFY(styleAt(0) != 0);
    QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier);
    // Jumping to the end must style the lines shown there without working through all those before
    // them.
    QTRY_VERIFY(styleAt(19990) != 0);
    // What lies between was never shown and never styled.
    QCOMPARE(styleAt(10000), 0L);
    // Styling that starts in the middle of the text has to give the same result as at its top.
    QCOMPARE(styleAt(19990), styleAt(0));
    // Shown later, it gets its styles then; the end keeps its own.
    pane->setSelStart(text.indexOf(QStringLiteral("<item id=\"10000\"")));
    QTRY_COMPARE(styleAt(10000), styleAt(0));
    QCOMPARE(styleAt(19990), styleAt(0));
}

void TestEditor::matchingPartner_data()
{
    // '|' is the caret (always on the first line); the ranges are bytes of the text without
    // it, -1 for none.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("ranges");
    using L = QList<int>;
    // The first pair is the name at the caret, the second its partner, and each end lies one past
    // the last byte: "b" at 4 to 5 and at 9 to 10.
    QTest::newRow("start tag") << "<a><b|>x</b></a>" << L{4, 5, 9, 10};
    QTest::newRow("end tag") << "<a><b>x</b></|a>" << L{13, 14, 1, 2};
    // The self-closing tag opens no level, the ">" inside the quoted value does not end its tag,
    // and the inner pair is passed over, so the partner is the last "a" at 23.
    QTest::newRow("same name nested") << "<|a><a/><a k=\">\">x</a></a>" << L{1, 2, 23, 24};
    // Searching backwards counts levels too: the inner end tag uses up the inner start tag, which
    // leaves the outer one at 1.
    QTest::newRow("end tag over nesting") << "<a><a>x</a></a|>" << L{13, 14, 1, 2};
    // The end tag inside the comment would be at 10; the real partner is at 18.
    QTest::newRow("comment passed over") << "<a|><!-- </a> --></a>" << L{1, 2, 18, 19};
    QTest::newRow("comment passed over backwards") << "<a><!-- <a> --></|a>" << L{17, 18, 1, 2};
    // No partner tag: the bracket the caret touches pairs with the tag's end.
    QTest::newRow("self-closing") << "<|a/>" << L{0, 1, 3, 4};
    // Prefix and local name are marked as one name, three bytes long.
    QTest::newRow("prefixed name") << "<x:b|>\n</x:b>" << L{1, 4, 8, 11};
    // The bracket in front of the caret, at 1, is taken; the pair inside is skipped on the way to
    // 6.
    QTest::newRow("bracket before caret") << "f(|g(x))" << L{1, 2, 6, 7};
    // Brackets stand on both sides of the caret. The one in front, at 5, wins and pairs with 3.
    QTest::newRow("closing bracket") << "f(g(x)|)" << L{5, 6, 3, 4};
    // With no partner the bracket is not marked either, so all four values are -1.
    QTest::newRow("unmatched") << "f(|g(x)" << L{-1, -1, -1, -1};
    QTest::newRow("text") << "<a>te|xt</a>" << L{-1, -1, -1, -1};
    // A partner beyond the bounded stretch is not looked for; the bracket still pairs.
    QTest::newRow("too far") << QStringLiteral("<|a>") + QString(MatchHighlight::kReach, u'x')
            + QStringLiteral("</a>")
                             << L{0, 1, 2, 3};
}

void TestEditor::matchingPartner()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, ranges);
    TextPane* pane = controls(*m_w).txtXML;
    // Taking the bar out does not move what is in front of it, so its index is also the caret
    // position in the pane's text.
    const qsizetype caret = text.indexOf(u'|');
    pane->setText(QString(text).remove(caret, 1));
    pane->setFocus();
    auto* match = pane->findChild<MatchHighlight*>();
    QVERIFY(match);
    // Flattens the two ranges into a list, in the same order as the data rows.
    const auto shown = [match] {
        const auto [a, b] = match->highlighted();
        return QList<int>{int(a.from), int(a.to), int(b.from), int(b.to)};
    };
    // From elsewhere first, so that the caret really moves.
    pane->setSelStart(text.size() - 1);
    pane->setSelStart(caret);
    // The status line answers the same caret notification, after the highlight.
    auto* status = pane->findChild<StatusLine*>();
    QVERIFY(status);
    // The column is counted from 1. Waiting for it makes sure the notification for this caret
    // position has been handled before the highlight is read.
    QTRY_VERIFY(status->text().startsWith(QStringLiteral("1:%1 ").arg(caret + 1)));
    QCOMPARE(shown(), ranges);
    // The highlight is on the text itself, where the pane draws it.
    for (const int at : {ranges[0], ranges[2]})
        if (at >= 0)
            QCOMPARE(pane->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 10, at), 1L);
}

void TestEditor::everyStyleInTheInstalledFace()
{
    // The component knows a font by one family name; a face that is not installed would fall
    // back, style by style, to a proportional one, and the columns would no longer line up.
    const QString installed = QFontInfo(TextPane::paneFont()).family();
    for (TextPane* pane : {controls(*m_w).txtXML, controls(*m_w).txtXSL}) {
        // A family or size set only for the default style would slip through, so a range of styles
        // is asked for one by one.
        for (int style : {0, 1, 2, 3, 5, 6, 11, 12}) {
            // The component writes the family name into this buffer as UTF-8 with a closing zero.
            char name[256] = {};
            pane->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, style, name);
            QCOMPARE(QString::fromUtf8(name), installed);
            QCOMPARE(pane->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, style), 9L);
        }
    }
}

int main(int argc, char** argv)
{
    // Makes the standard paths point to test locations, so that settings kept there are not the
    // user's own. It comes before any window is built.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    setUpApplication(app);
    TestEditor t;
    // The exit code is the number of failed tests, so zero means that all passed.
    return QTest::qExec(&t, argc, argv);
}

#include "test_editor.moc"
