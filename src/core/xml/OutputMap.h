// Which instruction wrote each character of a traced run's output: runs of text written by one
// instruction (the engine appends adjacent text to the text node before, so one output node
// may hold several instructions' text), element tags, comments and processing instructions,
// found in the serialised output.
#pragma once

#include "core/xml/EngineHooks.h"
#include "core/xml/TransformResult.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace xml {

// An instruction that wrote output: its place in the stylesheet.
struct OutputSource {
    QString module;      // empty: the stylesheet itself
    qsizetype line = 0;  // 1-based; 0 for a built-in rule
    QString instruction; // "xsl:value-of", "p" (a literal result element), "テキスト", ...
    bool builtIn = false;
    // Literal text: its start, and the line of the element after it (the text lies from line
    // to there), so that lineIn can find it in the stylesheet's text.
    QString text;
    qsizetype lineAfter = 0;
};

// 16 bytes a mapped run.
struct OutputRun {
    quint32 start = 0;       // byte offset in the output (UTF-8)
    quint32 source = 0;      // OutputMap::sources
    quint32 sourceLine = 0;  // the line of the source node that was current; 0 unknown
    quint32 reserved = 0;
};

struct OutputMap {
    std::vector<OutputSource> sources;
    std::vector<OutputRun> runs;  // by start
    bool complete = false;        // every recorded piece was found in the output
    // The run holding byte offset at; nullptr before the first one.
    const OutputRun* at(qsizetype offset) const;
    qsizetype bytes() const { return qsizetype(runs.capacity() * sizeof(OutputRun)); }
    // The line of source in the stylesheet's text (LF or CR LF breaks): for literal text the
    // line that holds it, found between its neighbours' lines; else source.line.
    static qsizetype lineIn(const OutputSource& source, const QString& stylesheet);
};

// What a traced run wrote, in the result tree's order, until the output is matched.
struct RecordedOutput;

// Attached to one run as an observer. Only the run's main result document is looked at.
class OutputRecorder : public hooks::Observer {
public:
    OutputRecorder();
    ~OutputRecorder() override;
    void started(hooks::Run& run) override;
    void step(const hooks::Step& s, hooks::Run& run) override;
    void entered(const hooks::Frame& f, hooks::Run& run) override;
    void left(const hooks::Frame& f, hooks::Run& run) override;
    void ended(hooks::Run& run) override;

    // Finds the recorded pieces in the serialised output; what was recorded goes. Called while
    // the run's result is alive: the result tree it walks is held by the result's leftovers.
    OutputMap map(const QByteArray& outputUtf8, OutputMethod method);

    struct State;

private:
    std::unique_ptr<State> d;
    std::unique_ptr<RecordedOutput> m_recorded;
};

}  // namespace xml
