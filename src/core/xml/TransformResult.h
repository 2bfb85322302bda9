// What a transformation is given and what it returns.
#pragma once

#include "core/xml/EngineHooks.h"
#include "core/xml/EngineJob.h"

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

// One message of a failed run with its place, for callers that print places themselves.
struct PlacedMessage {
    QString file;  // a local path or a URL; empty when the engine names none
    int line = 0;    // 1-based; 0 when unknown
    int column = 0;  // 1-based; 0 when unknown
    QString text;
};

// One thing the engine said, in order: a parse error or warning, an error of the stylesheet,
// an xsl:message. line and column are 1-based, 0 when unknown; a column counts as a parse
// error's linepos does.
struct EngineNote {
    enum class Kind { Error, Warning, Message };
    Kind kind = Kind::Error;
    QString text;
    QString file;     // local path of another document (an included stylesheet); empty: the text
    QString element;  // the stylesheet instruction the engine names
    qsizetype line = 0;
    qsizetype column = 0;
};

// Outcome of a transformation.
// How the engine serialised a result: xsl:output's method, or html when the stylesheet names
// none and the result's root is an html element in no namespace. Xhtml: XML whose root is the
// XHTML namespace's html element (this engine writes a method of "xhtml" as html).
enum class OutputMethod { Xml, Html, Xhtml, Text };

struct TransformResult {
    bool ok = false;
    QString output;            // the serialised result (only when ok)
    QByteArray outputUtf8;     // the same as UTF-8 (or encoded), with TransformOptions::utf8Output
    OutputMethod method = OutputMethod::Xml;  // how output was serialised (only when ok)
    QString description;       // the engine's messages for this run, in order (only when !ok)
    bool stopped = false;      // stopped through TransformOptions::control (then !ok)
    bool outOfMemory = false;  // an allocation failed (then !ok)
    Leftovers leftovers;       // with TransformOptions::keepLeftovers
    std::vector<PlacedMessage> messages;  // what description says, one place each (when !ok)
    // Everything the engine said while it compiled and ran the stylesheet, also when ok.
    std::vector<EngineNote> notes;
    // The secondary documents written into TransformOptions::outputFolder, relative to it, in
    // the order they were first written.
    QStringList writtenFiles;
};

}  // namespace xml
