// What a traced run did: every template rule it invoked, in order, with the node, the mode and
// how it was called, the built-in rules included (the engine runs those without a hook).
#pragma once

#include "core/xml/EngineHooks.h"

#include <QString>

#include <unordered_map>
#include <vector>

namespace xml {

struct TraceRule {
    QString module;      // the file of an imported or included module; empty: the stylesheet
    qsizetype line = 0;  // of the xsl:template element
    QString match;
    QString name;
    QString mode;
    double priority = 0;     // given, or the default of a pattern without a union
    bool priorityKnown = false;
};

// One invocation: 16 bytes.
struct TraceRow {
    enum class Kind : quint8 {
        Rule,          // xsl:apply-templates chose it (or the run started with it)
        BuiltIn,       // no rule matched: the built-in rule ran
        CallTemplate,  // xsl:call-template
        ApplyImports,  // xsl:apply-imports
    };
    Kind kind = Kind::Rule;
    quint8 reserved = 0;
    quint16 depth = 0;   // template rules around it (built-in ones included)
    quint32 node = 0;    // RunTrace::nodes
    quint32 rule = 0;    // RunTrace::rules; unused for BuiltIn
    quint32 mode = 0;    // RunTrace::modes
};

// 20 bytes a node: the path is spelled out when it is shown.
struct TraceNode {
    enum class Type : quint8 { Document, Element, Attribute, Text, Comment, Pi, Other };
    quint32 parent = 0;    // RunTrace::nodes; itself for a document
    quint32 line = 0;      // the parser's line (an element's start tag)
    quint32 name = 0;      // RunTrace::names, for an element, attribute or PI
    quint32 position = 1;  // among the siblings of its kind and name, from 1
    Type type = Type::Other;
};

struct RunTrace {
    static constexpr qsizetype kMaxRows = 1000000;
    std::vector<TraceRow> rows;   // the first kMaxRows
    qsizetype total = 0;          // every invocation, also beyond kMaxRows
    std::vector<TraceRule> rules;
    std::vector<TraceNode> nodes;
    std::vector<QString> names;   // QNames of the nodes
    std::vector<QString> modes;   // "" first: the default mode

    // "/r[1]/item[3]/@id", "/r[1]/text()[2]"
    QString pathOf(quint32 node) const;
    QString stepOf(quint32 node) const;
    // One line per row with a header: depth, kind, node path, node line, rule, mode, line.
    QByteArray toTsv() const;
    // What the rows and their tables hold.
    qsizetype bytes() const;
};

// Attached to one run as an observer.
class TraceRecorder : public hooks::Observer {
public:
    TraceRecorder();
    ~TraceRecorder() override;
    void started(hooks::Run& run) override;
    void step(const hooks::Step& s, hooks::Run& run) override;
    void entered(const hooks::Frame& f, hooks::Run& run) override;
    void left(const hooks::Frame& f, hooks::Run& run) override;
    void ended(hooks::Run& run) override;

    RunTrace& trace() { return m_trace; }

    struct State;

private:
    std::unique_ptr<State> d;
    RunTrace m_trace;
};

}  // namespace xml
