// What assistive technology reads of the long-line view: the text with LF breaks, the caret
// and the selection in UTF-16 offsets, converted through the view's line index, so that no
// call counts through the text.
#pragma once

#include <QAccessibleWidget>

class LongLineView;

class LongLineAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LongLineAccessible(LongLineView* view);

    // Makes the view answer through this interface; once per process.
    static void install();

    void* interface_cast(QAccessible::InterfaceType t) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(QAccessible::Text t) const override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    LongLineView* view() const;
};
