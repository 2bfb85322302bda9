// A stylesheet compiled once and applied to many documents, from several threads at a time.
#pragma once

#include "core/xml/TransformResult.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace xml {

class Document;

// libxslt lets threads share a compiled stylesheet as long as each run has a transformation
// context of its own and nothing changes the stylesheet meanwhile. What a run would change in it
// is kept out: the output encoding is fixed when compiling; a first context made while
// compiling runs the extension modules' start-up, which writes into the stylesheet (EXSLT's
// func: module copies the functions of imported modules into a table of it), so that later
// contexts only read it; and nothing profiles (the profiler counts in the shared templates).
class CompiledStylesheet {
public:
    // stylesheet: parsed with ParseMode::Transform; its URL is the base of its imports and of
    // document(). outputEncoding: as TransformOptions::outputEncoding, for every run. nullptr
    // when it does not compile; failure then says why, as a failed transformNode would.
    static std::shared_ptr<const CompiledStylesheet>
    compile(const Document& stylesheet, const QByteArray& outputEncoding,
            TransformResult* failure = nullptr);
    ~CompiledStylesheet();
    CompiledStylesheet(const CompiledStylesheet&) = delete;
    CompiledStylesheet& operator=(const CompiledStylesheet&) = delete;

    // transformNode's run with this stylesheet; from any thread, several at once.
    // options.outputEncoding is not read: compile fixed it.
    TransformResult apply(const Document& source, const TransformOptions& options) const;

    struct Impl;

private:
    CompiledStylesheet();
    std::unique_ptr<Impl> d;
};

}  // namespace xml
