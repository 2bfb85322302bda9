/*
 * Feeds Scintilla's autocompletion popup from the text around the caret and turns a choice into an
 * edit of the pane. Typed characters reach open() through charAdded(), Ctrl+Space through
 * eventFilter(). open() leaves the context and the keyword titles behind, and accepted() reads
 * them later to decide what the chosen entry inserts. Component positions are UTF-8 bytes and go
 * through toModel() before an edit is built.
 */
#include "gui/panes/CompletionList.h"

#include "core/text/TextEdit.h"
#include "gui/panes/TextPane.h"

#include <QKeyEvent>

namespace {

using B = QsciScintillaBase;

// Entries are separated by a character no name or title holds; the component's own type
// separator ("?") would cut a title that contains one.
constexpr char kSeparator = '\n';
constexpr char kTypeSeparator = '\x1e';

// Only these characters can make the list open on its own: every other keystroke costs nothing.
bool mayOpen(int ch)
{
    return ch == '<' || ch == '/' || ch == '"' || ch == '\'' || ch == '[' || ch == '('
        || ch == ',' || ch == '|' || ch == '@';
}

}  // namespace

// The pane is the parent and deletes this object with itself. The names callback and both keyword
// callbacks may be empty: each is tested before its call.
CompletionList::CompletionList(TextPane* pane, Names names, Keywords keywords)
    : QObject(pane), m_pane(pane), m_names(std::move(names)), m_keywords(std::move(keywords))
{
    pane->SendScintilla(B::SCI_AUTOCSETSEPARATOR, long(kSeparator));
    pane->SendScintilla(B::SCI_AUTOCSETTYPESEPARATOR, long(kTypeSeparator));
    // The component sorts the entries, so open() can append keyword titles behind the names.
    pane->SendScintilla(B::SCI_AUTOCSETORDER, B::SC_ORDER_PERFORMSORT);
    pane->SendScintilla(B::SCI_AUTOCSETIGNORECASE, 1);
    pane->SendScintilla(B::SCI_AUTOCSETCASEINSENSITIVEBEHAVIOUR,
                        B::SC_CASEINSENSITIVEBEHAVIOUR_RESPECTCASE);
    pane->SendScintilla(B::SCI_AUTOCSETAUTOHIDE, 1);
    // A single match is still shown, not inserted unasked.
    pane->SendScintilla(B::SCI_AUTOCSETCHOOSESINGLE, 0l);
    pane->SendScintilla(B::SCI_AUTOCSETDROPRESTOFWORD, 0l);
    pane->SendScintilla(B::SCI_AUTOCSETCANCELATSTART, 1);
    pane->SendScintilla(B::SCI_AUTOCSETMAXHEIGHT, 12);
    pane->installEventFilter(this);
    connect(pane, &QsciScintillaBase::SCN_CHARADDED, this, &CompletionList::charAdded);
    connect(pane, qOverload<const char*, int>(&QsciScintillaBase::SCN_AUTOCSELECTION), this,
            &CompletionList::accepted);
}

bool CompletionList::isOpen() const { return m_pane->SendScintilla(B::SCI_AUTOCACTIVE) != 0; }

bool CompletionList::open(bool requested)
{
    if (m_pane->isReadOnly())
        return false;
    const qsizetype length = m_pane->SendScintilla(B::SCI_GETLENGTH);
    // Window edges moved onto character starts.
    const auto charStart = [&](qsizetype pos) {
        // A UTF-8 continuation byte has the top bits 10. An edge on the second byte of あ (E3 81
        // 82) sees 0x81 & 0xc0 == 0x80, steps twice and stops on the next character, so no window
        // is cut inside a character.
        while (pos > 0 && pos < length
               && (static_cast<unsigned char>(m_pane->SendScintilla(B::SCI_GETCHARAT, static_cast<unsigned long>(pos))) & 0xc0) == 0x80)
            ++pos;
        return pos;
    };
    const qsizetype caret = m_pane->SendScintilla(B::SCI_GETCURRENTPOS);
    const QString head = m_pane->textRange(0, charStart(std::min(length, completion::kHeadLength)));
    const QString before =
        m_pane->textRange(charStart(std::max<qsizetype>(0, caret - completion::kWindowBefore)), caret);
    const QString after =
        m_pane->textRange(caret, charStart(std::min(length, caret + completion::kWindowAfter)));
    const QString prefix = completion::xsltPrefix(head);
    const completion::Place place = completion::placeAt(before, after, prefix);
    if (!requested && !completion::opensOnTyping(place, before))
        return false;
    // Fetched only once the typing check has passed. The shared pointer keeps the names alive
    // while candidates() reads them through the plain pointer.
    const std::shared_ptr<const completion::DocumentNames> names = m_names ? m_names() : nullptr;
    QStringList items = completion::candidates(place, prefix, names.get());
    m_keywordItems.clear();
    if (requested && m_keywords.titles) {
        for (const QString& title : m_keywords.titles()) {
            if (!title.isEmpty() && !m_keywordItems.contains(title)) {
                m_keywordItems.insert(title);
                items.append(title);
            }
        }
    }
    if (items.isEmpty())
        return false;
    m_items = items;
    m_context = place.context;
    const QByteArray list = items.join(QChar::fromLatin1(kSeparator)).toUtf8();
    if (isOpen())
        m_pane->SendScintilla(B::SCI_AUTOCCANCEL);
    // The component counts the typed part in bytes: one typed あ gives 3, not 1.
    m_pane->SendScintilla(B::SCI_AUTOCSHOW, place.typed.toUtf8().size(), list.constData());
    return true;
}

bool CompletionList::eventFilter(QObject*, QEvent* e)
{
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
        return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_Space || k->modifiers() != Qt::ControlModifier)
        return false;
    // Accepting ShortcutOverride makes Qt deliver the combination as a key press, and the list
    // opens on that press alone. The press is swallowed even when nothing is offered, so no space
    // gets typed.
    e->accept();
    if (e->type() == QEvent::KeyPress)
        open(true);
    return true;
}

void CompletionList::charAdded(int ch)
{
    if (!mayOpen(ch))
        return;
    if (isOpen()) {
        // "@" narrows a list of names; the others end the word it was narrowing by, and what
        // follows them ("</", a step) is a place of its own.
        if (ch == '@')
            return;
        m_pane->SendScintilla(B::SCI_AUTOCCANCEL);
    }
    if (m_pane->SendScintilla(B::SCI_GETSELECTIONSTART) != m_pane->SendScintilla(B::SCI_GETSELECTIONEND))
        return;
    open(false);
}

void CompletionList::accepted(const char* text, int position)
{
    const QString chosen = QString::fromUtf8(text);
    // The component would put the entry in itself; the pane's own edit does it instead, so
    // that a keyword brings its snippet and every choice is one undo step.
    m_pane->SendScintilla(B::SCI_AUTOCCANCEL);
    const qsizetype caretByte = m_pane->SendScintilla(B::SCI_GETCURRENTPOS);
    const qsizetype from = m_pane->toModel(position);
    const qsizetype caret = m_pane->toModel(caretByte);
    // The snippet replaces the same typed characters as a plain name would. Without an insert
    // callback the text stays as it is.
    if (m_keywordItems.contains(chosen)) {
        if (m_keywords.insert)
            m_keywords.insert(chosen, caret - from);
        return;
    }
    TextEdit edit;
    edit.position = from;
    edit.removed = caret - from;
    edit.inserted = chosen;
    // A closing tag gets its ">" unless one already follows. With "it" typed from 10 to 12,
    // choosing "item" removes 2, inserts "item>" and puts the caret at 15; before an existing ">"
    // it stops at 14.
    if (m_context == completion::Context::ClosingTag
        && m_pane->SendScintilla(B::SCI_GETCHARAT, static_cast<unsigned long>(caretByte)) != '>')
        edit.inserted += u'>';
    edit.caret = from + edit.inserted.size();
    m_pane->applyEdit(edit);
}
