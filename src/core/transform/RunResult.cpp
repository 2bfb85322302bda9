/*
 * Turns a finished run into the texts and rows the user sees. failureText tests the kind, then
 * outOfMemory, then parseFailed, and otherwise leaves the wording to xml::describeTransform.
 * panelRows starts from shownRows and adds an error row to a failed transformation that has none.
 * The row pointers returned here point into the list passed in, which must outlive them and stay
 * unchanged.
 */
#include "core/transform/RunResult.h"

#include <algorithm>

namespace transform {

namespace {

// The parse error of one text: the first error said while it was parsed.
const MessageRow* parseError(const MessageList& messages, MessageRow::Target target)
{
    for (const MessageRow& m : messages)
        if (m.stage == MessageRow::Stage::Parse && m.kind == MessageRow::Kind::Error
            && m.target == target)
            return &m;
    return nullptr;
}

}  // namespace

QString failureText(const RunResult& result)
{
    if (result.kind == RunResult::Kind::Output)
        return QString();
    if (result.kind == RunResult::Kind::Stopped)
        return stoppedMessage();
    if (result.outOfMemory)
        return outOfMemoryMessage();
    if (result.parseFailed) {
        QStringList parts;
        // Both texts are looked at: if both have a parse error, both parts appear, the XML one
        // first.
        for (const auto& [target, heading] :
             {std::pair {MessageRow::Target::Xml, QStringLiteral("XMLが読み込めません。")},
              std::pair {MessageRow::Target::Xsl, QStringLiteral("XSLが読み込めません。")}}) {
            if (const MessageRow* e = parseError(result.messages, target))
                parts << parseFailurePart(heading, {e->text, e->line, e->column});
        }
        return parts.join(QLatin1String("\r\n"));
    }
    return xml::describeTransform(result.messages);
}

// Unlike parseError this accepts an error of any stage, so a stylesheet error found after parsing
// counts too; rows aimed at the output are passed over.
const MessageRow* firstPaneError(const MessageList& messages)
{
    for (const MessageRow& m : messages)
        if (m.kind == MessageRow::Kind::Error
            && (m.target == MessageRow::Target::Xml || m.target == MessageRow::Target::Xsl))
            return &m;
    return nullptr;
}

MessageList panelRows(const RunResult& result)
{
    MessageList rows = shownRows(result.messages);
    if (result.kind != RunResult::Kind::Failure || result.parseFailed || result.outOfMemory)
        return rows;
    // A failure the engine named no error for: a terminating xsl:message, whose place it
    // takes, or one of the output's.
    if (std::none_of(rows.cbegin(), rows.cend(),
                     [](const MessageRow& m) { return m.kind == MessageRow::Kind::Error; })) {
        if (!rows.isEmpty() && rows.back().kind == MessageRow::Kind::Message) {
            // The copy keeps the message's target and place; only kind and text change, and the
            // message itself stays listed just before it.
            MessageRow end = rows.back();
            end.kind = MessageRow::Kind::Error;
            end.text = QStringLiteral("xsl:message terminate=\"yes\"");
            rows.push_back(std::move(end));
        } else {
            MessageRow end;
            end.target = MessageRow::Target::Output;
            // Parse and memory failures have returned above, so this text comes from
            // xml::describeTransform.
            end.text = failureText(result);
            rows.push_back(std::move(end));
        }
    }
    return rows;
}

QString parseFailurePart(const QString& heading, const xml::ParseError& error)
{
    return heading + QLatin1String("\r\n") + error.reason + QLatin1Char(' ')
        + QString::number(error.line) + QStringLiteral("行 ") + QString::number(error.linepos)
        + QStringLiteral("文字目");
}

QString stoppedMessage()
{
    return QStringLiteral("変換を中止しました。");
}

QString outOfMemoryMessage()
{
    return QStringLiteral("メモリが不足したため変換を中止しました。");
}

}  // namespace transform
