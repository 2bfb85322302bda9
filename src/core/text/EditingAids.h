// Enter that keeps the caret line's indentation, and leading-tab replacement.
#pragma once

#include "core/text/TextEdit.h"

#include <QString>
#include <QStringView>

namespace editing {

// Enter pressed with the caret at `caret` of `text` (CR LF line breaks). Only the part of the
// caret's line in front of the caret is read, so the cost follows the line, not the document:
// callers may pass just the caret's line as `text` with `caret` relative to it, and shift the
// edit's position and caret by the line's start.
TextEdit insertIndentedNewLine(QStringView text, qsizetype caret);

// Where the caret line's leading text begins: behind the last CR LF that lies wholly in front of
// `caret` (a CR directly in front of the caret with its LF behind it does not count), else 0.
// `caret` is clamped to the text. Shared with dictionary::insertSnippet.
qsizetype leadingTextStart(QStringView text, qsizetype caret);

// Replaces the tabs that begin each CR LF-separated line by two spaces each; lone CR or LF do
// not end a line. Returns the whole new text (also when nothing changed).
QString replaceLeadingTabs(QStringView text);

// One line's worth of replaceLeadingTabs (no line break inside `line`).
QString replaceLeadingTabsInLine(QStringView line);

}  // namespace editing
