// One thing the engine said: the one message type that every reader of a run takes (the
// messages panel, the failure box, the margin marks, the command line), each wording it for
// itself.
#pragma once

#include <QList>
#include <QString>

namespace xml {

struct EngineMessage {
    enum class Kind { Error, Warning, Message };
    // What the place is in: the XML text, the stylesheet, another document (file holds its
    // path), the output.
    enum class Target { Xml, Xsl, File, Output };
    // Said while a text was parsed, or while the stylesheet was compiled and run.
    enum class Stage { Parse, Transform };

    Kind kind = Kind::Error;
    Target target = Target::Xsl;
    QString file;          // a local path (or a URL the engine named), with Target::File
    qsizetype line = 0;    // 1-based; 0 when unknown
    qsizetype column = 0;  // counted as the parse-failure box counts it; 0 when unknown
    QString text;          // the engine's words, without the place
    QString instruction;   // the stylesheet instruction the engine names; empty for none
    Stage stage = Stage::Transform;
    // A further line of the message before: libxslt breaks some of its reports into lines,
    // which the panel joins and the box keeps.
    bool continuation = false;
};

using EngineMessages = QList<EngineMessage>;

// The messages of a transformation as the failure box words them, one line each ("line 5,
// element value-of: text", the file in front for another document than the stylesheet, an
// xsl:message line by line without a place), joined by CR LF. Parse messages are left out.
QString describeTransform(const EngineMessages& messages);

}  // namespace xml
