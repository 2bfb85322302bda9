// Which documents a run over many inputs transforms, and where each output goes: decided
// before anything runs, the same way on every machine, so that shards of one command line
// split the same list.
#pragma once

#include "core/xml/TransformResult.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace transform {

struct BatchPlanRequest {
    QStringList inputs;         // files and folders, as given
    QString outputFolder;       // as given
    QStringList include;        // file name patterns for folders; empty: *.xml
    bool recursive = false;     // folders' subfolders too
    QString extension;          // of every output; null: from each result's output method
};

struct PlannedDocument {
    QString input;   // as found: a file given, or a folder given joined with the path inside it
    // Where the output goes: the whole path when the extension is fixed, else the path
    // without extension, to which outputPath adds the result's.
    QString output;
    QByteArray order;  // what the list is sorted by: output's bytes
    QString canonicalInput;
};

struct BatchPlan {
    std::vector<PlannedDocument> documents;  // sorted by order
    QString error;  // a usage error: nothing is to run
};

// Lists the documents of request.inputs. The output folder is never walked, also when it lies
// inside an input folder. Two documents with the same output, or an output that is one of the
// inputs, make a usage error.
BatchPlan planBatch(const BatchPlanRequest& request);

// The output file of a planned document, now that its result's method is known.
QString outputPath(const PlannedDocument& document, const QString& fixedExtension,
                   xml::OutputMethod method);
QString extensionFor(xml::OutputMethod method);

// Shard K of N: every N-th document of the sorted list, starting at the K-th.
struct Shard {
    int index = 1;  // 1..count
    int count = 1;
};
// "K/N" with 1 <= K <= N; false for anything else.
bool parseShard(const QString& text, Shard* shard);
std::vector<PlannedDocument> shardOf(const std::vector<PlannedDocument>& documents, Shard shard);

}  // namespace transform
