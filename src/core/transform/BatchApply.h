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
    QByteArray encoding;  // empty: the encoding the stylesheet's xsl:output names
    QStringList trustedFolders;  // for the source's external DTD and entities
};

struct BatchResult {
    int exitCode = 0;      // 0 written, 1 failed
    bool failed = false;   // the run gave no output
    // What was (or is to be) written, when it succeeded: the bytes the engine writes for the
    // stylesheet's xsl:output (or for BatchRequest::encoding).
    QByteArray output;
    // Everything the engine said, in its order, also when it succeeded: FILE:LINE:COLUMN:
    // KIND: text (or FILE:LINE: or FILE:), KIND one of error, warning, message.
    QStringList messages;
    // The secondary documents written beside OUT, relative to its folder.
    QStringList writtenFiles;
};

// Parses both files as they are on disk and transforms as Ctrl+G does: the same engine
// settings and memory budget, on a thread with the worker's stack. The output goes to
// request.output when one is named; otherwise it is left in BatchResult::output.
// For a process that ends after it: the engine's objects are never freed.
BatchResult runBatch(const BatchRequest& request);

}  // namespace transform
