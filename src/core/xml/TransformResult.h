// What a transformation is given and what it returns.
#pragma once

#include "core/xml/EngineHooks.h"
#include "core/xml/EngineJob.h"
#include "core/xml/EngineMessage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace xml {

// How a transformation is run.
struct TransformOptions {
    // When set, the output's XML declaration or HTML meta charset names this encoding instead
    // of the stylesheet's own: the encoding the result is saved in.
    QByteArray outputEncoding;
    // When set, the transformation can be stopped through it.
    JobControl* control = nullptr;
    // When set, the engine objects of the run are handed over in TransformResult::leftovers
    // instead of being freed before transformNode returns.
    bool keepLeftovers = false;
    // Top-level parameters: a name and an XPath expression for its value, in order.
    std::vector<std::pair<QByteArray, QByteArray>> parameters;
    // When set, the output is given as the engine wrote it, in TransformResult::outputUtf8,
    // and output stays empty.
    bool utf8Output = false;
    // With utf8Output: the bytes are in the encoding the output names (xsl:output's, or
    // outputEncoding), as the engine writes them to a file; UTF-8 when it names none.
    bool encodedOutput = false;
    // When set, the run may write secondary documents (exsl:document, xsl:document,
    // saxon:output) into this folder and the folders below it, and nowhere else; their relative
    // hrefs resolve against outputName in it. Empty: every write is refused.
    QString outputFolder;
    QString outputName = QStringLiteral("result");
    // outputFolder is its canonical path already: a run over many documents resolves it once.
    bool outputFolderCanonical = false;
    // When set, asked before each secondary document is written, with its path (absolute,
    // clean): false refuses the write (another run of the same batch wrote that file).
    std::function<bool(const QString& path)> claimWrite;
    // When set, the source's elements keep the order numbers the engine gives them for fast
    // sorting. Only for a source that is never changed afterwards: each run numbers the same
    // tree the same way again, and the pass that would clear them costs as much as numbering.
    bool keepElementOrder = false;
    // What follows the run (a debugger, a trace), in the order given; none: the engine's hooks
    // stay off and cost nothing. While a run with observers is under way, every other
    // transformation context of the process waits for it to end.
    std::vector<hooks::Observer*> observers;
};

// How the engine serialised a result: xsl:output's method, or html when the stylesheet names
// none and the result's root is an html element in no namespace. Xhtml: XML whose root is the
// XHTML namespace's html element (this engine writes a method of "xhtml" as html).
enum class OutputMethod { Xml, Html, Xhtml, Text };

struct TransformResult {
    bool ok = false;
    QString output;            // the serialised result (only when ok)
    QByteArray outputUtf8;     // the same as UTF-8 (or encoded), with TransformOptions::utf8Output
    OutputMethod method = OutputMethod::Xml;  // how output was serialised (only when ok)
    bool stopped = false;      // stopped through TransformOptions::control (then !ok)
    bool outOfMemory = false;  // an allocation failed (then !ok)
    Leftovers leftovers;       // with TransformOptions::keepLeftovers
    // Everything the engine said while it compiled and ran the stylesheet, in order, also when
    // ok. A failure other than a stop or a refused allocation always says something: when
    // the engine gave no words, the last message is an Error on the output saying what failed.
    EngineMessages messages;
    // The secondary documents written into TransformOptions::outputFolder, relative to it, in
    // the order they were first written.
    QStringList writtenFiles;
};

// What a failure box says about a failed transformation: describeTransform of its messages,
// or that it was stopped; empty when it did not fail.
QString failureText(const TransformResult& result);

}  // namespace xml
