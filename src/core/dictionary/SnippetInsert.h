// Inserting a keyword's snippet at the caret, indented like the caret's line.
#pragma once

#include "core/text/TextEdit.h"

#include <QString>
#include <QStringView>

namespace dictionary {

// `snippet` as stored (LF line breaks). Every line after the first gets CR LF plus as many spaces
// as begin the caret's line in front of the caret (a tab ends the count). Only the caret's line
// is read: like editing::insertIndentedNewLine, `text` may be just that line.
TextEdit insertSnippet(QStringView text, qsizetype caret, QStringView snippet);

// The same in place of the `replacing` characters in front of the caret (what was typed of the
// keyword in the completion list); a snippet that brings its own "<" also takes the place of
// the one typed in front of the word. The edit's removed count covers them.
TextEdit replaceWithSnippet(QString text, qsizetype caret, QStringView snippet,
                            qsizetype replacing);

// The snippet as the description box shows it: every LF replaced by CR LF.
QString snippetForDisplay(QStringView snippet);

}  // namespace dictionary
