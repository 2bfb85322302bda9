// What one run of a stylesheet came to: its output or why there is none, and everything the
// engine said on the way, in the one list that every reader takes.
#pragma once

#include "core/ui/MessageList.h"
#include "core/xml/EngineJob.h"
#include "core/xml/EngineMessage.h"
#include "core/xml/TransformResult.h"
#include "core/xml/XmlDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace transform {

// What a run recorded (see RunRequest::record): the trace's rows, the profile's rows, the map
// from the output to the stylesheet. Each recording run gives its own kind.
struct Recording {
    virtual ~Recording() = default;
};

struct RunResult {
    // Failure: a text did not parse, the transformation failed or ran out of memory. Stopped:
    // the user (or an edit, or Ctrl+G taking over) stopped the run.
    enum class Kind { Output, Failure, Stopped };
    Kind kind = Kind::Failure;
    QString output;       // the output, with OutputForm::Text
    QByteArray outputUtf8;  // the output, with OutputForm::Utf8
    xml::OutputMethod method = xml::OutputMethod::Xml;  // of the output
    // Everything the engine said on the way, in order, also when there is output: the XML
    // text's parse (a kept source's come again with every run on it), the stylesheet's, then
    // its compilation and run.
    MessageList messages;
    bool parseFailed = false;  // a text did not parse (a Failure)
    bool outOfMemory = false;  // the run ran out of memory (a Failure)
    // The secondary documents the run wrote into RunRequest::outputFolder, relative to it, in
    // the order they were first written.
    QStringList writtenFiles;
    // What the run recorded; nullptr when it recorded nothing.
    std::shared_ptr<Recording> recorded;
    // The engine objects of the run, freed with the last copy of them; a caller that does
    // not want to wait for that takes them out and drops them elsewhere.
    xml::Leftovers leftovers;

    // The output as text, whichever form it came in.
    QString outputText() const { return outputUtf8.isNull() ? output : QString::fromUtf8(outputUtf8); }
};

// What the failure box says about a run that gave no output: that it was stopped or ran out of
// memory, why a text did not parse ("XMLが読み込めません。" CR LF reason " " line "行 "
// linepos "文字目", and the XSL form), or what the engine said about the transformation.
// Empty for an output.
QString failureText(const RunResult& result);

// The first error in the XML text or the stylesheet, where the caret goes after a failed
// parse; nullptr for none.
const MessageRow* firstPaneError(const MessageList& messages);

// The rows the messages panel lists for a run: shownRows of its messages, and for a failed
// transformation the engine named no error for, an error row on what ended it (a terminating
// xsl:message) or on the output.
MessageList panelRows(const RunResult& result);

// "XMLが読み込めません。" CR LF reason " " line "行 " linepos "文字目" (and the XSL form).
QString parseFailurePart(const QString& heading, const xml::ParseError& error);

QString stoppedMessage();      // "変換を中止しました。"
QString outOfMemoryMessage();  // "メモリが不足したため変換を中止しました。"

}  // namespace transform
