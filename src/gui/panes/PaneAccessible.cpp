/*
 * Answers Qt's accessibility queries for a TextPane by asking the Scintilla component directly.
 * Once install() has registered the factory, Qt obtains a PaneAccessible for a pane and reaches
 * the text methods through interface_cast(). Scintilla counts UTF-8 bytes and Qt's interface
 * UTF-16 units, so offsets pass through fromUtf16() on the way in and toUtf16() on the way out. No
 * text or position is cached here; the pane holds all of the state.
 */
#include "gui/panes/PaneAccessible.h"

#include "gui/panes/TextPane.h"

namespace {

// A null result tells Qt to go on with other factories or the base class. The widget check guards
// the static_cast.
QAccessibleInterface* paneFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TextPane") && object && object->isWidgetType())
        return new PaneAccessible(static_cast<TextPane*>(object));
    return nullptr;
}

}  // namespace

PaneAccessible::PaneAccessible(TextPane* pane) : QAccessibleWidget(pane, QAccessible::EditableText)
{
}

void PaneAccessible::install()
{
    // Interfaces are looked up from the most derived class on, so ours answers for TextPane
    // before the component's factory is asked about its base class.
    static const bool installed = [] {
        QAccessible::installFactory(paneFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TextPane* PaneAccessible::pane() const { return static_cast<TextPane*>(widget()); }

void* PaneAccessible::interface_cast(QAccessible::InterfaceType t)
{
    // The cast to the interface comes before the conversion to void*: with two base classes that
    // part of the object has its own address, and a plain `this` would point to the wrong one.
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessible::State PaneAccessible::state() const
{
    QAccessible::State st = QAccessibleWidget::state();
    st.selectableText = true;
    st.multiLine = true;
    st.focusable = true;
    if (pane()->isReadOnly())
        st.readOnly = true;
    else
        st.editable = true;
    return st;
}

// Just one selection, index 0, is reported; another index or an empty selection gives 0, 0. With
// "é<" and the "<" selected, bytes 2..3 become offsets 1..2.
void PaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const TextPane* p = pane();
    const long from = p->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long to = p->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    if (selectionIndex != 0 || from == to) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = int(p->toUtf16(from));
    *endOffset = int(p->toUtf16(to));
}

int PaneAccessible::selectionCount() const
{
    const TextPane* p = pane();
    return p->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)
            != p->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)
        ? 1
        : 0;
}

// Replaces the current selection, as only index 0 is supported.
void PaneAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

// Collapses the selection at the caret, which stays where it is.
void PaneAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        pane()->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                              pane()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
}

void PaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    TextPane* p = pane();
    // SCI_SETSEL takes the anchor first, so the caret lands at endOffset.
    p->SendScintilla(QsciScintillaBase::SCI_SETSEL, p->fromUtf16(startOffset),
                     p->fromUtf16(endOffset));
}

int PaneAccessible::cursorPosition() const
{
    const TextPane* p = pane();
    return int(p->toUtf16(p->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)));
}

void PaneAccessible::setCursorPosition(int position)
{
    // Also drops the selection and scrolls the caret into view.
    pane()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, long(pane()->fromUtf16(position)));
}

QString PaneAccessible::text(QAccessible::Text t) const
{
    // The value is the whole document, copied on each request.
    if (t == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(t);
}

QString PaneAccessible::text(int startOffset, int endOffset) const
{
    const TextPane* p = pane();
    return p->textRange(p->fromUtf16(startOffset), p->fromUtf16(endOffset));
}

int PaneAccessible::characterCount() const
{
    const TextPane* p = pane();
    return int(p->toUtf16(p->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)));
}

QRect PaneAccessible::characterRect(int offset) const
{
    const TextPane* p = pane();
    const long pos = p->fromUtf16(offset);
    const long x = p->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, pos);
    const long y = p->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, pos);
    const long next = p->SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, pos);
    const long x2 = p->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, next);
    const long h = p->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0);
    // The width is the distance to the next position. At a line's end that position is on the next
    // line, so x 80 and x2 4 would give -76; the minimum of 1 keeps the rectangle valid.
    QRect r(int(x), int(y), std::max(1, int(x2 - x)), int(h));
    // Scintilla's points are relative to the viewport, while accessibility clients expect screen
    // coordinates.
    r.moveTo(p->viewport()->mapToGlobal(r.topLeft()));
    return r;
}

int PaneAccessible::offsetAtPoint(const QPoint& point) const
{
    const TextPane* p = pane();
    const QPoint local = p->viewport()->mapFromGlobal(point);
    // The CLOSE variant gives -1 for a point away from any text, and that is passed on
    // unconverted.
    const long pos
        = p->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, local.x(), local.y());
    return pos < 0 ? -1 : int(p->toUtf16(pos));
}

void PaneAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    TextPane* p = pane();
    // The second argument has priority: if the range does not fit the view, its start is what
    // stays visible.
    p->SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE, p->fromUtf16(endIndex),
                     p->fromUtf16(startIndex));
}

// Reports no formatting: an empty string over an empty range at offset.
QString PaneAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}
