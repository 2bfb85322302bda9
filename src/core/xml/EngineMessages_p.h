// Turning what the engine said during a transformation into the text a user reads.
#pragma once

#include "core/xml/TransformResult.h"
#include "core/xml/XmlEngine_p.h"

#include <vector>

namespace xml::detail {

// One line per message: "line 5, element value-of: message" for the stylesheet itself, the
// file named in front for any other document, the message alone where the engine gives no
// place.
QString describe(const std::vector<Message>& messages, const QString& stylesheetUrl);

// The same messages with their places, for a caller that prints them as FILE:LINE:COLUMN.
std::vector<PlacedMessage> placed(const std::vector<Message>& messages);

// A line of libxslt that names the place of the message after it.
bool isPlaceLine(const Message& m);

// One note per message, the place lines of libxslt given to the message they announce. Files
// are local paths; the document at ownUrl is the text itself and gets no file.
std::vector<EngineNote> notesOf(const std::vector<Message>& messages, const QString& ownUrl);

}  // namespace xml::detail
