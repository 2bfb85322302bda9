// What the engine says while it compiles a stylesheet, sorted into what fails the run and what
// only warns. libxslt gives its compile messages no kind: they come as text, and its counters
// put an unknown instruction, an unknown output method, a repeated decimal-format and a module
// of another version all under warnings. The fixed formats of its messages tell them apart.
#pragma once

#include <QString>

#include <cstddef>
#include <vector>

struct _xsltStylesheet;

namespace xml {

enum class CompileKind { Fails, Warns };

// One fixed format of the engine's compile messages (the text after any function name, as a
// pattern) and what it means for the run. Formats not in the table fail.
struct CompileFormat {
    const char* pattern;
    CompileKind kind;
    const char* why;
};
const std::vector<CompileFormat>& compileFormats();

CompileKind classifyCompileText(const QString& text);

// The text as a user reads it: without the engine function's name that libxslt puts in front
// of many of its messages.
QString withoutFunctionName(const QString& text);

namespace detail {

class ErrorScope;

// Marks the messages [from, to) of a compile with their kinds (a place line takes the kind of
// the message it announces) and adds the failures the engine does not report: an element of
// the XSLT namespace that XSLT 1.0 does not know, in a module whose own version is 1.0 while
// the compiled structure it shares is forwards-compatible (xsl:include of a module of another
// version), and a decimal-format declared twice with different values. Returns whether the
// compile fails.
bool judgeCompile(_xsltStylesheet* style, ErrorScope& scope, std::size_t from);

}  // namespace detail
}  // namespace xml
