// Applying the stylesheet pane to the XML pane.
#pragma once

#include "core/xml/XmlDocument.h"

#include <QByteArray>
#include <QString>

namespace transform {

struct Outcome {
    // Stopped: the user stopped the run; text is what to tell them. A run that ran out of
    // memory is a Message.
    enum class Kind { Output, Message, Stopped };
    Kind kind = Kind::Message;
    QString text;  // the output, or the message to show
    xml::OutputMethod method = xml::OutputMethod::Xml;  // of the output
    // The engine objects of the run, freed with the last copy of them; a caller that does
    // not want to wait for that takes them out and drops them elsewhere.
    xml::Leftovers leftovers;
};

// "XMLが読み込めません。" CR LF reason " " line "行 " linepos "文字目" (and the XSL form).
QString parseFailurePart(const QString& heading, const xml::ParseError& error);

QString stoppedMessage();      // "変換を中止しました。"
QString outOfMemoryMessage();  // "メモリが不足したため変換を中止しました。"

// Both texts as UTF-8 (the panes' own fast form). Parse failures of both texts are reported
// together; a failed transformation reports the engine's description alone.
// xslPath: the stylesheet's file, when it has one; relative imports and document() resolve
// against its folder, else against the current folder.
// control: when given, the run can be stopped through it, and a run that exhausted the memory
// budget (its JobScope is the caller's) is reported as such.
Outcome applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                        const QString& xslPath = QString(), xml::JobControl* control = nullptr);

}  // namespace transform
