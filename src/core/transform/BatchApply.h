// Applying a stylesheet file to an XML file without a window: the command line's --apply.
#pragma once

#include "core/transform/ApplyStylesheet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace transform {

struct BatchRequest {
    QString stylesheet;  // as given
    QString xml;         // as given
    QString output;      // empty: standard output
    ParameterList parameters;
    QByteArray encoding;  // empty: the encoding saving the result writes
};

struct BatchResult {
    int exitCode = 0;      // 0 written, 1 failed
    QByteArray output;     // what was (or is to be) written, when it succeeded
    QStringList messages;  // FILE:LINE:COLUMN: text, FILE:LINE: text or FILE: text
};

// Parses both files as they are on disk and transforms as Ctrl+G does: the same engine
// settings and memory budget, on a thread with the worker's stack. The output goes to
// request.output when one is named; otherwise it is left in BatchResult::output.
// For a process that ends after it: the engine's objects are never freed.
BatchResult runBatch(const BatchRequest& request);

}  // namespace transform
