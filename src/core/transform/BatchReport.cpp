/*
 * Turns the outcome of a batch run into text for people and JSON for tools. These functions only
 * build and return strings or bytes; they keep no state and print nothing themselves. The totals
 * are counted from the documents' statuses, and the text lines share the same helpers for grouped
 * numbers, seconds and messages. The message report and the JSON summary pair the plan with the
 * results by index, so both lists must be in the same order.
 */
#include "core/transform/BatchReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace transform {

namespace {

// One decimal with a point whatever the locale, since QString::number always formats as the C
// locale does: 41.23 gives "41.2 s".
QString seconds(double s)
{
    return QString::number(s, 'f', 1) + QStringLiteral(" s");
}

// Walks the whole list at each call. A document that never ran still has the default status
// Skipped, so the counts also hold after an early stop.
qsizetype countOf(const BatchRunResult& result, DocumentResult::Status status)
{
    return std::count_if(result.documents.cbegin(), result.documents.cend(),
                         [&](const DocumentResult& d) { return d.status == status; });
}

QString documentsWord(qsizetype n)
{
    return groupedNumber(n) + (n == 1 ? QStringLiteral(" document") : QStringLiteral(" documents"));
}

// An unknown line or column stays in the object as 0, whereas batchMessageLine leaves it out.
QJsonArray messagesJson(const std::vector<BatchMessage>& messages)
{
    QJsonArray out;
    for (const BatchMessage& m : messages)
        out.append(QJsonObject {{QStringLiteral("file"), m.file},
                                {QStringLiteral("line"), qint64(m.line)},
                                {QStringLiteral("column"), qint64(m.column)},
                                {QStringLiteral("kind"), m.kind},
                                {QStringLiteral("text"), m.text}});
    return out;
}

}  // namespace

QString groupedNumber(qsizetype n)
{
    // The sign is taken off first and put back at the end, or -123 would become "-,123".
    QString digits = QString::number(n < 0 ? -n : n);
    // Going from right to left keeps the positions still to come valid: 1234567 gets a comma at 4,
    // then at 1. With 123 the start is 0, so nothing is inserted.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return n < 0 ? u'-' + digits : digits;
}

QString batchSummaryLine(const BatchRunResult& result)
{
    const qsizetype failed = countOf(result, DocumentResult::Status::Failed);
    const qsizetype notRun = countOf(result, DocumentResult::Status::Skipped);
    QString line = documentsWord(qsizetype(result.documents.size())) + QStringLiteral(", ")
        + groupedNumber(failed) + QStringLiteral(" failed, ");
    // Documents not run are still part of the total at the start of the line.
    if (notRun > 0)
        line += groupedNumber(notRun) + QStringLiteral(" not run, ");
    return line + seconds(result.seconds);
}

QString batchProgressLine(const BatchProgress& p)
{
    // The average since the start of the run, failed documents included; 0 when no time has
    // passed, which avoids a division by zero.
    const double rate = p.seconds > 0 ? double(p.done) / p.seconds : 0;
    return groupedNumber(p.done) + u'/' + documentsWord(p.total) + QStringLiteral(", ")
        + groupedNumber(p.failed) + QStringLiteral(" failed, ") + seconds(p.seconds)
        + QStringLiteral(", ") + QString::number(rate, 'f', 1) + QStringLiteral(" documents/s");
}

QString batchMessageLine(const BatchMessage& m)
{
    QString out = m.file;
    if (m.line > 0)
        out += u':' + QString::number(m.line);
    if (m.line > 0 && m.column > 0)
        out += u':' + QString::number(m.column);
    return out + QStringLiteral(": ") + m.kind + QStringLiteral(": ") + m.text;
}

QString batchMessageReport(const std::vector<PlannedDocument>& documents,
                           const BatchRunResult& result)
{
    QString out;
    auto group = [&](const QString& name, const std::vector<BatchMessage>& messages) {
        out += name + u'\n';
        for (const BatchMessage& m : messages)
            out += batchMessageLine(m) + u'\n';
    };
    // The stylesheet's messages name it themselves.
    for (const BatchMessage& m : result.stylesheetMessages)
        out += batchMessageLine(m) + u'\n';
    // Stops at the shorter list, so a mismatch in length never reads past an end.
    for (size_t i = 0; i < documents.size() && i < result.documents.size(); ++i)
        if (!result.documents[i].messages.empty())
            group(documents[i].input, result.documents[i].messages);
    return out;
}

QByteArray batchSummaryJson(const QString& stylesheet, const QString& shard,
                            const std::vector<PlannedDocument>& documents,
                            const BatchRunResult& result)
{
    QJsonArray results;
    for (size_t i = 0; i < documents.size() && i < result.documents.size(); ++i) {
        const DocumentResult& d = result.documents[i];
        // Whatever is neither Ok nor Failed is reported as not run; after a stylesheet failure
        // that is every document.
        const QString status = d.status == DocumentResult::Status::Ok
            ? QStringLiteral("ok")
            : d.status == DocumentResult::Status::Failed ? QStringLiteral("failed")
                                                         : QStringLiteral("not run");
        results.append(QJsonObject {
            {QStringLiteral("path"), documents[i].input},
            {QStringLiteral("status"), status},
            {QStringLiteral("milliseconds"), d.milliseconds},
            {QStringLiteral("output"), d.output.isEmpty() ? QJsonValue() : QJsonValue(d.output)},
            {QStringLiteral("secondary"), QJsonArray::fromStringList(d.secondary)},
            {QStringLiteral("messages"), messagesJson(d.messages)}});
    }
    // QJsonObject sorts its keys, so the order written here is not the order in the output.
    // Numbers go in ungrouped and unrounded, unlike in the text lines.
    const QJsonObject root {
        {QStringLiteral("stylesheet"), stylesheet},
        {QStringLiteral("documents"), qint64(result.documents.size())},
        {QStringLiteral("failed"), qint64(countOf(result, DocumentResult::Status::Failed))},
        {QStringLiteral("notRun"), qint64(countOf(result, DocumentResult::Status::Skipped))},
        {QStringLiteral("seconds"), result.seconds},
        {QStringLiteral("shard"), shard.isEmpty() ? QJsonValue() : QJsonValue(shard)},
        {QStringLiteral("stylesheetMessages"), messagesJson(result.stylesheetMessages)},
        {QStringLiteral("results"), results}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace transform
