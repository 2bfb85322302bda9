/*
 * Turns the inputs of a batch run into a sorted list of documents with their output paths, and
 * cuts that list into shards. planBatch walks the folders, derives each output, sorts by output
 * and then refuses plans in which two documents share one or, when the extension is fixed, an
 * output would overwrite an input. Without a fixed extension the outputs stay without suffix until
 * outputPath adds the one for the stylesheet's output method. Shards rely on the sorted order:
 * machines that see the same files must number them alike.
 */
#include "core/transform/BatchPlan.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace transform {

namespace {

// Removes the last suffix only: "out/a.b.xml" gives "out/a.b". A dot in a folder name does not
// count: in "v1.0/readme" the dot is at 2 and the slash at 4, so the path stays whole.
QString withoutSuffix(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A name that only begins with a dot has no suffix.
    if (dot > slash + 1)
        return path.left(dot);
    return path;
}

QString joined(const QString& folder, const QString& relative)
{
    return QDir::cleanPath(folder + u'/' + relative);
}

// The settings of one search, kept together because collect calls itself for each folder it
// enters.
struct Walk {
    std::vector<QRegularExpression> patterns;
    bool recursive = false;
    // An existing folder's canonical path is not empty, so an empty value here excludes nothing.
    QString skipped;  // the output folder, canonical; empty when it does not exist

    bool matches(const QString& name) const
    {
        return std::any_of(patterns.cbegin(), patterns.cend(),
                           [&](const QRegularExpression& p) { return p.match(name).hasMatch(); });
    }

    // Files of folder (as spelled) below relative, in name order.
    void collect(const QString& folder, const QString& relative, QStringList* found) const
    {
        const QDir dir(relative.isEmpty() ? folder : joined(folder, relative));
        const QFileInfoList entries =
            dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& e : entries) {
            // Kept relative to the folder given, so that the output folder repeats the same
            // subfolders.
            const QString inside = relative.isEmpty() ? e.fileName() : relative + u'/' + e.fileName();
            // Folders are told apart before the patterns are tried, so a folder named "a.xml" is
            // not taken for a document. The output folder is passed over, or results of an earlier
            // run would come back as inputs.
            if (e.isDir()) {
                // A linked folder could lead back up: only real ones are entered.
                if (recursive && !e.isSymLink() && e.canonicalFilePath() != skipped)
                    collect(folder, inside, found);
            } else if (matches(e.fileName())) {
                *found << inside;
            }
        }
    }
};

}  // namespace

QString extensionFor(xml::OutputMethod method)
{
    switch (method) {
    case xml::OutputMethod::Html:
    case xml::OutputMethod::Xhtml:
        return QStringLiteral("html");
    case xml::OutputMethod::Text:
        return QStringLiteral("txt");
    case xml::OutputMethod::Xml:
        break;
    }
    return QStringLiteral("xml");
}

// fixedExtension must be the one the plan was made with: null means the planned path still lacks
// its suffix, so "out/a" becomes "out/a.html" for HTML. An empty one is not null and leaves the
// path as planned.
QString outputPath(const PlannedDocument& document, const QString& fixedExtension,
                   xml::OutputMethod method)
{
    if (!fixedExtension.isNull())
        return document.output;
    return document.output + u'.' + extensionFor(method);
}

// On failure error is set and the documents may be incomplete, so callers must test error first.
BatchPlan planBatch(const BatchPlanRequest& request)
{
    BatchPlan plan;
    Walk walk;
    walk.recursive = request.recursive;
    // The patterns apply to files found in folders; a file named directly is taken whatever its
    // name.
    const QStringList include =
        request.include.isEmpty() ? QStringList {QStringLiteral("*.xml")} : request.include;
    // The conversion anchors the pattern to the whole name: "*.xml" takes "a.xml" but neither
    // "a.xml.bak" nor "A.XML".
    for (const QString& glob : include)
        walk.patterns.emplace_back(QRegularExpression::fromWildcard(
            glob, Qt::CaseSensitive, QRegularExpression::DefaultWildcardConversion));
    walk.skipped = QFileInfo(request.outputFolder).canonicalFilePath();

    // ".html" and "html" mean the same.
    QString extension = request.extension;
    if (extension.startsWith(u'.'))
        extension.remove(0, 1);
    // For "sub/a.xml" and the folder "out": extension "html" gives "out/sub/a.html", an empty one
    // "out/sub/a", and a null one also "out/sub/a", to be completed by outputPath.
    auto outputOf = [&](const QString& relative) {
        const QString base = joined(request.outputFolder, relative);
        if (request.extension.isNull())
            return withoutSuffix(base);
        return extension.isEmpty() ? withoutSuffix(base) : withoutSuffix(base) + u'.' + extension;
    };

    QSet<QString> inputs;  // canonical
    for (const QString& given : request.inputs) {
        const QFileInfo info(given);
        if (!info.exists()) {
            plan.error = QStringLiteral("%1 がありません。").arg(given);
            return plan;
        }
        if (info.isDir()) {
            // The walk compares only the subfolders it meets, so an input that is the output
            // folder itself has to be passed over here.
            if (info.canonicalFilePath() == walk.skipped)
                continue;
            QStringList found;
            walk.collect(given, QString(), &found);
            for (const QString& relative : found) {
                const QString input = joined(given, relative);
                plan.documents.push_back(
                    {input, outputOf(relative), {}, QFileInfo(input).canonicalFilePath()});
                inputs.insert(plan.documents.back().canonicalInput);
            }
        } else {
            // Only the file's name is kept, not its folder: "x/a.xml" and "y/a.xml" lead to the
            // same output and are refused below.
            plan.documents.push_back({given, outputOf(info.fileName()), {}, info.canonicalFilePath()});
            inputs.insert(plan.documents.back().canonicalInput);
        }
    }
    for (PlannedDocument& d : plan.documents)
        d.order = d.output.toUtf8();
    // Bytes, not the locale's collation: every machine sorts the list alike.
    std::sort(plan.documents.begin(), plan.documents.end(),
              [](const PlannedDocument& a, const PlannedDocument& b) {
                  const int c = std::memcmp(a.order.constData(), b.order.constData(),
                                            size_t(std::min(a.order.size(), b.order.size())));
                  // When one path begins with the other, the shorter comes first: "out/a" before
                  // "out/ab".
                  return c != 0 ? c < 0 : a.order.size() < b.order.size();
              });
    // After sorting, equal outputs are neighbours, so one pass finds them. A document reached
    // twice, by name and through its folder, is caught here too.
    for (size_t i = 1; i < plan.documents.size(); ++i) {
        if (plan.documents[i].order == plan.documents[i - 1].order) {
            plan.error = QStringLiteral("%1 と %2 は同じ出力 %3 になります。")
                             .arg(plan.documents[i - 1].input, plan.documents[i].input,
                                  plan.documents[i].output);
            return plan;
        }
    }
    // Only a fixed extension makes the final names known at this point.
    if (!request.extension.isNull()) {
        for (const PlannedDocument& d : plan.documents) {
            // Canonical paths make a link or another spelling of an input compare equal; an output
            // that does not exist yet has an empty one and cannot be an input.
            const QString existing = QFileInfo(d.output).canonicalFilePath();
            if (!existing.isEmpty() && inputs.contains(existing)) {
                plan.error = QStringLiteral("出力 %1 は入力の一つです。").arg(d.output);
                return plan;
            }
        }
    }
    return plan;
}

bool parseShard(const QString& text, Shard* shard)
{
    // Nine digits at most keep both numbers within an int.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const int k = m.captured(1).toInt();
    const int n = m.captured(2).toInt();
    // "1/1" and "3/3" pass, "0/3" and "4/3" do not; shard is written only on success.
    if (n < 1 || k < 1 || k > n)
        return false;
    *shard = {k, n};
    return true;
}

// Takes every count-th document: shard 2/3 of seven starts at position 1 and gets positions 1 and
// 4. Shards 1 to N together hold each document once and differ in size by at most one. Index and
// count must be at least 1, as parseShard ensures; a count of 0 would not advance the loop.
std::vector<PlannedDocument> shardOf(const std::vector<PlannedDocument>& documents, Shard shard)
{
    std::vector<PlannedDocument> slice;
    for (size_t i = size_t(shard.index - 1); i < documents.size(); i += size_t(shard.count))
        slice.push_back(documents[i]);
    return slice;
}

}  // namespace transform
