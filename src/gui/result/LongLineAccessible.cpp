/*
 * Answers a screen reader's questions about the view by translating between its flat offsets and
 * the document's line and character positions. Each call goes through the view's document, caret
 * and anchor, and no copy is held here, so answers follow the view's current state. A line break
 * counts as one character throughout: "ab\r\ncd" has 5, and offset 3 is the c.
 */
#include "gui/result/LongLineAccessible.h"

#include "gui/result/LongLineView.h"

using text::TextPos;

LongLineAccessible::LongLineAccessible(LongLineView* view) : TextAccessible(view)
{ }

void LongLineAccessible::install()
{
    installFor<LongLineView, LongLineAccessible>();
}

LongLineView* LongLineAccessible::view() const
{
    return static_cast<LongLineView*>(widget());
}

bool LongLineAccessible::isReadOnly() const
{
    return true;
}

void LongLineAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const LongLineView* v = view();
    // There is at most one selection, number 0; any other index gets the empty range 0 to 0.
    if (selectionIndex != 0 || !v->hasSelection()) {
        *startOffset = *endOffset = 0;
        return;
    }
    // The anchor lies after the caret when the selection was made backwards, so the two are put in
    // order.
    const auto& doc = v->document();
    *startOffset = int(doc.toLfOffset(std::min(v->anchor(), v->caret())));
    *endOffset = int(doc.toLfOffset(std::max(v->anchor(), v->caret())));
}

void LongLineAccessible::removeSelection(int selectionIndex)
{
    // Setting the caret where it already stands, without extending, drops the selection and moves
    // nothing.
    if (selectionIndex == 0)
        view()->setCaret(view()->caret());
}

void LongLineAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    LongLineView* v = view();
    // The first call plants the anchor and the second extends from it, so the caret ends at
    // endOffset.
    v->setCaret(v->document().fromLfOffset(startOffset));
    v->setCaret(v->document().fromLfOffset(endOffset), true);
}

int LongLineAccessible::cursorPosition() const
{
    return int(view()->document().toLfOffset(view()->caret()));
}

void LongLineAccessible::setCursorPosition(int position)
{
    view()->setCaret(view()->document().fromLfOffset(position));
}

QString LongLineAccessible::text(int startOffset, int endOffset) const
{
    const auto& doc = view()->document();
    QString s = doc.slice(doc.fromLfOffset(startOffset), doc.fromLfOffset(endOffset));
    // Without this the text would be longer than the offsets asked for, by one for each CRLF.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

int LongLineAccessible::characterCount() const
{
    const auto& doc = view()->document();
    return int(doc.toLfOffset(doc.end()));
}

QRect LongLineAccessible::characterRect(int offset) const
{
    const LongLineView* v = view();
    const TextPos p = v->document().fromLfOffset(offset);
    // The box runs from this character to the next; where the clamp allows no next one it has no
    // width and gets one pixel.
    QRect r = v->rectOf(p, v->document().clamp({p.line, p.ch + 1}));
    if (r.width() <= 0)
        r.setWidth(1);
    r.moveTo(v->viewport()->mapToGlobal(r.topLeft()));
    return r;
}

int LongLineAccessible::offsetAtPoint(const QPoint& point) const
{
    const LongLineView* v = view();
    const QPoint local = v->viewport()->mapFromGlobal(point);
    if (!v->viewport()->rect().contains(local))
        return -1;
    return int(v->document().toLfOffset(v->placeAt(local)));
}

// Selects the substring, which replaces the earlier selection and leaves the caret at endIndex.
void LongLineAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    LongLineView* v = view();
    v->setCaret(v->document().fromLfOffset(startIndex));
    v->setCaret(v->document().fromLfOffset(endIndex), true);
}
