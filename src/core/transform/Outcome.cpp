/*
 * Builds the message texts and turns the engine's notes into rows of the message list.
 */
#include "core/transform/Outcome.h"

#include "core/xml/XmlDocument.h"

namespace transform {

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

// Appends without clearing, so successive stages share one list. A warning "unused" on element
// xsl:sort becomes "element xsl:sort: unused". Both parts go into one arg() call, so a "%1" inside
// them is not replaced. A note that names a file gets the target File whatever target was passed.
void appendRows(MessageList& rows, const std::vector<xml::EngineNote>& notes,
                MessageRow::Target target)
{
    rows.reserve(rows.size() + qsizetype(notes.size()));
    for (const xml::EngineNote& n : notes) {
        MessageRow row;
        row.kind = n.kind == xml::EngineNote::Kind::Error ? MessageRow::Kind::Error
            : n.kind == xml::EngineNote::Kind::Warning    ? MessageRow::Kind::Warning
                                                          : MessageRow::Kind::Message;
        row.target = n.file.isEmpty() ? target : MessageRow::Target::File;
        row.file = n.file;
        row.line = n.line;
        row.column = n.column;
        // The element named as the failure box names it; an xsl:message is its own text.
        row.text = n.element.isEmpty() || n.kind == xml::EngineNote::Kind::Message
            ? n.text
            : QStringLiteral("element %1: %2").arg(n.element, n.text);
        rows.push_back(std::move(row));
    }
}

}  // namespace transform
