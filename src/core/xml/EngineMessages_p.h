// Turning what the engine said into the one list of messages that a run hands on.
#pragma once

#include "core/xml/EngineMessage.h"
#include "core/xml/XmlEngine_p.h"

#include <vector>

namespace xml::detail {

// A line of libxslt that names the place of the message after it.
bool isPlaceLine(const Message& m);

// One message per message of the engine, the place lines of libxslt given to the message they
// announce; a further line of an error's text is a continuation. Files are local paths; the
// document at ownUrl is the text itself and gets no file (Target::Xsl).
EngineMessages messagesOf(const std::vector<Message>& messages, const QString& ownUrl,
                          EngineMessage::Stage stage);

}  // namespace xml::detail
