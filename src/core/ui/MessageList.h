// The messages of the last Ctrl+G and of files that failed to open: what the messages panel
// lists, each with the place it points at.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>

struct MessageRow {
    enum class Kind { Error, Warning, Message };
    // Xml and Xsl are the panes; File another document (file holds its path); Output the
    // result.
    enum class Target { Xml, Xsl, File, Output };
    Kind kind = Kind::Error;
    Target target = Target::Xsl;
    QString file;
    qsizetype line = 0;    // 1-based; 0 when unknown
    qsizetype column = 0;  // counted as the parse-failure box counts it
    QString text;
};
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
