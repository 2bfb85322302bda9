/*
 * Supplies the parts of the accessible text interface that need no knowledge of the view's
 * positions, building them on the selection, count and read-only state a subclass provides.
 */
#include "gui/panes/TextAccessible.h"

TextAccessible::TextAccessible(QWidget* view) : QAccessibleWidget(view, QAccessible::EditableText)
{ }

void* TextAccessible::interface_cast(QAccessible::InterfaceType t)
{
    // The text interface is a second base at its own address, so the cast must come before the
    // pointer turns into void*.
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessible::State TextAccessible::state() const
{
    QAccessible::State st = QAccessibleWidget::state();
    st.selectableText = true;
    st.multiLine = true;
    st.focusable = true;
    if (isReadOnly())
        st.readOnly = true;
    else
        st.editable = true;
    return st;
}

int TextAccessible::selectionCount() const
{
    int from = 0;
    int to = 0;
    selection(0, &from, &to);
    return from != to ? 1 : 0;
}

void TextAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

QString TextAccessible::text(QAccessible::Text t) const
{
    // The cast reaches the overload taking two offsets, which the one declared in this class
    // hides; the call still lands in the subclass.
    if (t == QAccessible::Value)
        return static_cast<const QAccessibleTextInterface*>(this)->text(0, characterCount());
    return QAccessibleWidget::text(t);
}

QString TextAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    // An empty range at offset goes with the empty string: no attributes are reported.
    return QString();
}
