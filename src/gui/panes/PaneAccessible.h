// What assistive technology reads of a text pane: the text with LF breaks, the caret and the
// selection in UTF-16 offsets, each converted through the pane's line index, so that no call
// counts through the document.
#pragma once

#include "gui/panes/TextAccessible.h"

class TextPane;

class PaneAccessible : public TextAccessible {
public:
    explicit PaneAccessible(TextPane* pane);

    // Puts the factory in front of the component's own one; once per process.
    static void install();

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

    using TextAccessible::text;

protected:
    bool isReadOnly() const override;

private:
    TextPane* pane() const;
};
