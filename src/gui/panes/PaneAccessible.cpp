/*
 * Answers accessibility queries about a pane by translating between UTF-16 offsets and the
 * component's byte positions. It keeps no text or caret state of its own: each call asks the pane
 * again. The component's points are relative to the viewport and the interface's to the screen, so
 * the geometry methods map between them as well.
 */
#include "gui/panes/PaneAccessible.h"

#include "gui/panes/TextPane.h"

PaneAccessible::PaneAccessible(TextPane* pane) : TextAccessible(pane)
{
}

void PaneAccessible::install()
{
    installFor<TextPane, PaneAccessible>();
}

// The constructor takes nothing but a TextPane, so the cast holds.
TextPane* PaneAccessible::pane() const { return static_cast<TextPane*>(widget()); }

bool PaneAccessible::isReadOnly() const
{
    return pane()->isReadOnly();
}

void PaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const TextPane* p = pane();
    const long from = p->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long to = p->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    // A bare caret is reported as 0, 0; selectionCount() in the base class takes equal offsets to
    // mean no selection.
    if (selectionIndex != 0 || from == to) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = int(p->toUtf16(from));
    *endOffset = int(p->toUtf16(to));
}

void PaneAccessible::removeSelection(int selectionIndex)
{
    // Collapses the selection onto the caret; the text stays.
    if (selectionIndex == 0)
        pane()->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                              pane()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
}

void PaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    TextPane* p = pane();
    // The start becomes the anchor and the end the caret.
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
    pane()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, long(pane()->fromUtf16(position)));
}

QString PaneAccessible::text(int startOffset, int endOffset) const
{
    const TextPane* p = pane();
    return p->textRange(p->fromUtf16(startOffset), p->fromUtf16(endOffset));
}

int PaneAccessible::characterCount() const
{
    const TextPane* p = pane();
    // For "あb" the component's length is 4 bytes, and the count given is 2.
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
    // line, so x 300 and x2 5 would give -295; the minimum of 1 keeps the rectangle valid.
    QRect r(int(x), int(y), std::max(1, int(x2 - x)), int(h));
    r.moveTo(p->viewport()->mapToGlobal(r.topLeft()));
    return r;
}

int PaneAccessible::offsetAtPoint(const QPoint& point) const
{
    const TextPane* p = pane();
    const QPoint local = p->viewport()->mapFromGlobal(point);
    const long pos
        = p->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, local.x(), local.y());
    // The component answers -1 when no character is close to the point. That is passed on as it
    // is, because it is not a position toUtf16() could convert.
    return pos < 0 ? -1 : int(p->toUtf16(pos));
}

void PaneAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    TextPane* p = pane();
    // The second position has priority when the range does not fit, so the start stays in view.
    p->SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE, p->fromUtf16(endIndex),
                     p->fromUtf16(startIndex));
}
