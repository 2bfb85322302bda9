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

// The snippet as the description box shows it: every LF replaced by CR LF.
QString snippetForDisplay(QStringView snippet);

}  // namespace dictionary
