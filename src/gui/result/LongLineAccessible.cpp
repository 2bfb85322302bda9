#include "gui/result/LongLineAccessible.h"

#include "gui/result/LongLineView.h"

using text::TextPos;

namespace {

QAccessibleInterface* viewFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("LongLineView") && object && object->isWidgetType())
        return new LongLineAccessible(static_cast<LongLineView*>(object));
    return nullptr;
}

}  // namespace

LongLineAccessible::LongLineAccessible(LongLineView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{ }

void LongLineAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(viewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

LongLineView* LongLineAccessible::view() const
{
    return static_cast<LongLineView*>(widget());
}

void* LongLineAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessible::State LongLineAccessible::state() const
{
    QAccessible::State st = QAccessibleWidget::state();
    st.selectableText = true;
    st.multiLine = true;
    st.focusable = true;
    st.readOnly = true;
    return st;
}

void LongLineAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const LongLineView* v = view();
    if (selectionIndex != 0 || !v->hasSelection()) {
        *startOffset = *endOffset = 0;
        return;
    }
    const auto& doc = v->document();
    *startOffset = int(doc.toLfOffset(std::min(v->anchor(), v->caret())));
    *endOffset = int(doc.toLfOffset(std::max(v->anchor(), v->caret())));
}

int LongLineAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void LongLineAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LongLineAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->setCaret(view()->caret());
}

void LongLineAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    LongLineView* v = view();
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

QString LongLineAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(t);
}

QString LongLineAccessible::text(int startOffset, int endOffset) const
{
    const auto& doc = view()->document();
    QString s = doc.slice(doc.fromLfOffset(startOffset), doc.fromLfOffset(endOffset));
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

void LongLineAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    LongLineView* v = view();
    v->setCaret(v->document().fromLfOffset(startIndex));
    v->setCaret(v->document().fromLfOffset(endIndex), true);
}

QString LongLineAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}
