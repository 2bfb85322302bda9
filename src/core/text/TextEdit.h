// The result of an editing algorithm: replace `removed` characters at `position` by `inserted`,
// then put the caret at `caret`. Positions count UTF-16 code units of the pane's text in its
// CR LF form (a line break counts two).
#pragma once

#include <QString>

struct TextEdit {
    qsizetype position = 0;
    qsizetype removed = 0;
    QString inserted;
    qsizetype caret = 0;
    // Whether the caret is to be set after the edit; false leaves it where replacing the text
    // puts it (position 0), as Enter at the very start of a pane does.
    bool setCaret = true;

    // Applies the edit to a whole text (tests and small texts; panes apply it in place).
    QString applyTo(const QString& text) const
    {
        QString out = text;
        out.replace(position, removed, inserted);
        return out;
    }
};
