// What a run over many documents tells: a progress line while it runs (on a terminal), the
// failures grouped by document and a summary line at the end, and a JSON summary for tools.
#pragma once

#include "core/transform/BatchPlan.h"
#include "core/transform/BatchRun.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace transform {

// 1234567 -> "1,234,567", whatever the locale.
QString groupedNumber(qsizetype n);

// "1,024 documents, 3 failed, 41.2 s" (", 5 not run" before the time when some were not).
QString batchSummaryLine(const BatchRunResult& result);

// "120/1,024 documents, 3 failed, 12.0 s, 10.0 documents/s"
QString batchProgressLine(const BatchProgress& progress);

// The stylesheet's messages, then each document that has any (every failed one has) by its
// name on a line of its own, then its messages, one "FILE:LINE:COLUMN: kind: text" a line, in
// the list's order. Empty when the engine said nothing.
QString batchMessageReport(const std::vector<PlannedDocument>& documents,
                           const BatchRunResult& result);

// "FILE:LINE:COLUMN: kind: text", the place's parts that are known.
QString batchMessageLine(const BatchMessage& message);

// {"stylesheet", "documents", "failed", "notRun", "seconds", "shard", "stylesheetMessages",
//  "results": [{"path", "status", "milliseconds", "output", "secondary", "messages"}]}; shard
//  null for none.
QByteArray batchSummaryJson(const QString& stylesheet, const QString& shard,
                            const std::vector<PlannedDocument>& documents,
                            const BatchRunResult& result);

}  // namespace transform
