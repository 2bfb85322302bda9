// One stylesheet over many documents: compiled once, applied to N documents at a time, each
// output written on its own, one failure stopping nothing but itself (unless asked to).
#pragma once

#include "core/transform/ApplyStylesheet.h"
#include "core/transform/BatchPlan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace transform {

struct BatchMessage {
    QString file;  // as the user spells it; the stylesheet, the document or another file
    qsizetype line = 0;    // 1-based; 0 when unknown
    qsizetype column = 0;  // 1-based; 0 when unknown
    QString kind = QStringLiteral("error");  // or "warning", "message"
    QString text;
};

struct DocumentResult {
    // Skipped: not run, because an earlier document failed under --fail-fast or the
    // stylesheet did not compile.
    enum class Status { Skipped, Ok, Failed };
    Status status = Status::Skipped;
    qint64 milliseconds = 0;
    QString output;  // the file written; empty when none was
    QStringList secondary;  // the secondary documents it wrote (exsl:document and the like)
    // Everything the engine said for the document, in its order, also when it succeeded.
    std::vector<BatchMessage> messages;
};

struct BatchRunRequest {
    QString stylesheet;  // as given
    ParameterList parameters;
    QByteArray encoding;  // empty: the one the stylesheet's xsl:output names
    QString outputFolder;  // as given; created when missing
    QString extension;     // as BatchPlanRequest::extension
    int jobs = 1;          // documents at a time
    bool failFast = false;
};

struct BatchProgress {
    qsizetype done = 0;
    qsizetype failed = 0;
    qsizetype total = 0;
    double seconds = 0;
};

struct BatchRunResult {
    bool stylesheetFailed = false;
    std::vector<BatchMessage> stylesheetMessages;
    std::vector<DocumentResult> documents;  // in the order of the plan's
    QString syncFailure;  // the system's reason when the outputs could not be put on disk
    double seconds = 0;
};

// The number of documents run at a time when none is asked for: the processors this process
// may use.
int defaultJobs();

// Runs documents; tick, when given, is called on the calling thread about ten times a second
// and once at the end. Each document has the memory budget divided by jobs, its own
// transformation context and its own messages; outputs are written atomically, only inside
// the output folder, and never over an input or over a file another document of this run wrote.
BatchRunResult runBatchDocuments(const BatchRunRequest& request,
                                 const std::vector<PlannedDocument>& documents,
                                 const std::function<void(const BatchProgress&)>& tick = {});

}  // namespace transform
