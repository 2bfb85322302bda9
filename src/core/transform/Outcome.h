// What applying a stylesheet comes to, and the texts the user is told.
#pragma once

#include "core/ui/MessageList.h"
#include "core/xml/EngineJob.h"
#include "core/xml/TransformResult.h"
#include "core/xml/XmlDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace transform {

// How an outcome carries an output: as text, or as the engine's own UTF-8 for a caller that
// takes that (the result window), which spares converting 50 MB to UTF-16 and back.
// Bytes: as the engine writes the output to a file, in the encoding the output names (the
// command line), carried in Outcome::utf8.
enum class OutputForm { Text, Utf8, Bytes };

struct Outcome {
    // Stopped: the user stopped the run; text is what to tell them. A run that ran out of
    // memory is a Message.
    enum class Kind { Output, Message, Stopped };
    Kind kind = Kind::Message;
    QString text;  // the output (OutputForm::Text), or the message to show
    QByteArray utf8;  // the output with OutputForm::Utf8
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
    // The secondary documents the run wrote into its output folder, relative to it.
    QStringList writtenFiles;
    // A failed transformation's messages with their places (text says the same), as the
    // command line prints them.
    std::vector<xml::PlacedMessage> placedMessages;

    // The output as text, whichever form it came in.
    QString outputText() const { return utf8.isNull() ? text : QString::fromUtf8(utf8); }
};

// "XMLが読み込めません。" CR LF reason " " line "行 " linepos "文字目" (and the XSL form).
QString parseFailurePart(const QString& heading, const xml::ParseError& error);

// One row per note; notes that name no other file are the target's own.
void appendRows(MessageList& rows, const std::vector<xml::EngineNote>& notes,
                MessageRow::Target target);

QString stoppedMessage();      // "変換を中止しました。"
QString outOfMemoryMessage();  // "メモリが不足したため変換を中止しました。"

}  // namespace transform
