// The messages of the last Ctrl+G and of files that failed to open: what the messages panel
// lists, each with the place it points at. The rows are the engine's one message type.
#pragma once

#include "core/xml/EngineMessage.h"

#include <QFileInfo>
#include <QList>
#include <QString>

using MessageRow = xml::EngineMessage;
using MessageList = QList<MessageRow>;

inline QString kindCaption(MessageRow::Kind kind)
{
    switch (kind) {
    case MessageRow::Kind::Error:
        return QStringLiteral("エラー");
    case MessageRow::Kind::Warning:
        return QStringLiteral("警告");
    case MessageRow::Kind::Message:
        break;
    }
    return QStringLiteral("メッセージ");
}

// The kind as the command line words it: "error", "warning", "message".
inline QString kindWord(MessageRow::Kind kind)
{
    switch (kind) {
    case MessageRow::Kind::Error:
        return QStringLiteral("error");
    case MessageRow::Kind::Warning:
        return QStringLiteral("warning");
    case MessageRow::Kind::Message:
        break;
    }
    return QStringLiteral("message");
}

inline QString targetCaption(const MessageRow& row)
{
    switch (row.target) {
    case MessageRow::Target::Xml:
        return QStringLiteral("XML");
    case MessageRow::Target::Xsl:
        return QStringLiteral("XSL");
    case MessageRow::Target::File:
        return QFileInfo(row.file).fileName();
    case MessageRow::Target::Output:
        break;
    }
    return QStringLiteral("出力");
}

// The rows as the panel and the margin marks show them: a further line of a message joined to
// it, the instruction the engine names in front of the text ("element value-of: ...").
inline MessageList shownRows(const MessageList& messages)
{
    MessageList rows;
    rows.reserve(messages.size());
    for (const MessageRow& m : messages) {
        if (m.continuation && !rows.isEmpty()) {
            rows.back().text += QLatin1Char(' ') + m.text;
            continue;
        }
        MessageRow row = m;
        row.continuation = false;
        row.instruction.clear();
        if (!m.instruction.isEmpty() && m.kind != MessageRow::Kind::Message)
            row.text = QStringLiteral("element %1: %2").arg(m.instruction, m.text);
        rows.push_back(std::move(row));
    }
    return rows;
}
