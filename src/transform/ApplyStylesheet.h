// Applying the stylesheet pane to the XML pane.
#pragma once

#include "xml/XmlDocument.h"

#include <QByteArray>
#include <QString>

namespace transform {

struct Outcome {
    enum class Kind { Output, Message };
    Kind kind = Kind::Message;
    QString text;  // the output, or the message to show
};

// "XMLが読み込めません。" CR LF reason " " line "行 " linepos "文字目" (and the XSL form).
QString parseFailurePart(const QString& heading, const xml::ParseError& error);

// Both texts as UTF-8 (the panes' own fast form). Parse failures of both texts are reported
// together; a failed transformation reports the engine's description alone.
// xslPath: the stylesheet's file, when it has one; relative imports and document() resolve
// against its folder, else against the current folder.
Outcome applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                        const QString& xslPath = QString());

}  // namespace transform
