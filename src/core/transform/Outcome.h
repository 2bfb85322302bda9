// What applying a stylesheet comes to, and the texts the user is told.
#pragma once

#include "core/xml/EngineJob.h"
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
    // What the engine warned about while it parsed the XML text.
    std::vector<xml::ParseError> sourceWarnings;
    // The engine objects of the run, freed with the last copy of them; a caller that does
    // not want to wait for that takes them out and drops them elsewhere.
    xml::Leftovers leftovers;
};

// "XMLが読み込めません。" CR LF reason " " line "行 " linepos "文字目" (and the XSL form).
QString parseFailurePart(const QString& heading, const xml::ParseError& error);

QString stoppedMessage();      // "変換を中止しました。"
QString outOfMemoryMessage();  // "メモリが不足したため変換を中止しました。"

}  // namespace transform
