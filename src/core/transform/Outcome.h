// What applying a stylesheet comes to, and the texts the user is told.
#pragma once

#include "core/ui/MessageList.h"
#include "core/xml/EngineJob.h"
#include "core/xml/TransformResult.h"
#include "core/xml/XmlDocument.h"

#include <QString>

namespace transform {

struct Outcome {
    // Stopped: the user stopped the run; text is what to tell them. A run that ran out of
    // memory is a Message.
    enum class Kind { Output, Message, Stopped };
    Kind kind = Kind::Message;
    QString text;  // the output, or the message to show
    xml::OutputMethod method = xml::OutputMethod::Xml;  // of the output
    // Everything the engine said on the way, in order, also when there is output; a kept
    // source's parse notes come again with every run on it.
    MessageList messages;
    // A text did not parse (the XML text, else the stylesheet's, is the first to fail).
    bool parseFailed = false;
    // The warnings among the XML text's parse notes, placed like a parse error.
    std::vector<xml::ParseError> sourceWarnings;
    // The engine objects of the run, freed with the last copy of them; a caller that does
    // not want to wait for that takes them out and drops them elsewhere.
    xml::Leftovers leftovers;
};

// "XMLが読み込めません。" CR LF reason " " line "行 " linepos "文字目" (and the XSL form).
QString parseFailurePart(const QString& heading, const xml::ParseError& error);

// One row per note; notes that name no other file are the target's own.
void appendRows(MessageList& rows, const std::vector<xml::EngineNote>& notes,
                MessageRow::Target target);

QString stoppedMessage();      // "変換を中止しました。"
QString outOfMemoryMessage();  // "メモリが不足したため変換を中止しました。"

}  // namespace transform
