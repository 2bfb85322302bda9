/*
 * Turns the engine's raw messages into structured ones and words those as text for the user.
 * messagesOf walks the list in order, because a line that only names a place is held back until
 * the message it belongs to arrives. describeTransform later joins place and text again, and
 * failureText decides whether a result needs that description at all.
 */
#include "core/xml/EngineMessages_p.h"

#include "core/xml/CompileMessages.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace xml::detail {

namespace {

// "runtime error: file F line N element E" and the like: the place libxslt reports in front
// of its message.
struct Place {
    QString kind;
    QString file;
    int line = 0;
    QString element;
};

bool parsePlace(const QString& text, Place* place)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(runtime error|compilation error|error)(?:: (?:file (.+?)(?= line \d+| element |$))?)"
        R"((?: ?line (\d+))?(?: ?element (\S+))?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    place->kind = m.captured(1);
    place->file = m.captured(2).trimmed();
    place->line = m.captured(3).toInt();
    place->element = m.captured(4);
    return true;
}

QString displayFile(const QString& file)
{
    const QUrl url(file);
    return url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : file;
}

}  // namespace

bool isPlaceLine(const Message& m)
{
    Place place;
    return m.engineWorded && parsePlace(m.text, &place);
}

EngineMessages messagesOf(const std::vector<Message>& messages, const QString& ownUrl,
                          EngineMessage::Stage stage)
{
    EngineMessages out;
    out.reserve(qsizetype(messages.size()));
    // An empty result is what makes add choose Target::Xsl.
    auto fileOf = [&](const QString& url) {
        return url.isEmpty() || url == ownUrl ? QString() : displayFile(url);
    };
    auto add = [&](EngineMessage m) {
        m.target = m.file.isEmpty() ? EngineMessage::Target::Xsl : EngineMessage::Target::File;
        m.stage = stage;
        out.push_back(std::move(m));
    };
    // libxslt reports the place on a line of its own in front of the message.
    std::optional<Place> pending;
    // Needs a pending place. One that no message claims becomes an error of its own, with the
    // place line's kind as its text.
    auto placeOnly = [&] {
        EngineMessage n;
        n.text = pending->kind;
        n.file = fileOf(pending->file);
        n.line = pending->line;
        n.instruction = pending->element;
        pending.reset();
        add(std::move(n));
    };
    bool joinNext = false;  // an error's text after its place line may take several lines
    for (const Message& m : messages) {
        Place place;
        if (m.engineWorded && parsePlace(m.text, &place)) {
            if (pending)
                placeOnly();
            pending = place;
            joinNext = false;
            continue;
        }
        // An xsl:message never takes a place, so the held one goes out first and the order is
        // kept.
        if (m.message && pending)
            placeOnly();
        EngineMessage n;
        n.kind = m.message ? EngineMessage::Kind::Message
            : m.error      ? EngineMessage::Kind::Error
            // libxslt's text is an error's, unless its format is one of a warning
            : m.xslt ? (m.warns ? EngineMessage::Kind::Warning : EngineMessage::Kind::Error)
                     : EngineMessage::Kind::Warning;
        n.text = m.xslt && !m.message ? withoutFunctionName(m.text) : m.text;
        // After a place line, error texts A and B give A with the place and B as its continuation.
        // joinNext stays set here, so a third line C joins too.
        if (joinNext && m.xslt && !m.message && !pending) {
            n.continuation = true;
            add(std::move(n));
            continue;
        }
        // A held place wins over the message's own file and line, and the column stays 0.
        if (pending) {
            n.file = fileOf(pending->file);
            n.line = pending->line;
            n.instruction = pending->element;
            pending.reset();
        } else {
            n.file = fileOf(m.file);
            n.line = m.line;
            n.column = m.column;
            if (!m.message)
                n.instruction = m.element;
        }
        joinNext = m.xslt && !m.message && !m.warns;
        add(std::move(n));
    }
    // The list may end on a place line; without this it would be lost.
    if (pending)
        placeOnly();
    return out;
}

}  // namespace xml::detail

namespace xml {

QString describeTransform(const EngineMessages& messages)
{
    QStringList lines;
    for (const EngineMessage& m : messages) {
        if (m.stage != EngineMessage::Stage::Transform)
            continue;
        // An xsl:message says what it says, line by line, with no place of the engine's.
        if (m.kind == EngineMessage::Kind::Message) {
            for (const QString& line : m.text.split(QLatin1Char('\n')))
                if (const QString t = line.trimmed(); !t.isEmpty())
                    lines << t;
            continue;
        }
        // Its place already stands in front of the line it continues.
        if (m.continuation) {
            lines << m.text;
            continue;
        }
        QStringList parts;
        if (!m.file.isEmpty())
            parts << m.file;
        if (m.line > 0)
            parts << QStringLiteral("line %1").arg(m.line);
        if (!m.instruction.isEmpty())
            parts << QStringLiteral("element %1").arg(m.instruction);
        const QString w = parts.join(QLatin1String(", "));
        lines << (w.isEmpty() ? m.text : w + QLatin1String(": ") + m.text);
    }
    return lines.join(QLatin1String("\r\n"));
}

QString failureText(const TransformResult& result)
{
    if (result.ok)
        return QString();
    // A stop hides whatever messages the run had gathered.
    if (result.stopped)
        return QStringLiteral("The transformation was stopped.");
    return describeTransform(result.messages);
}

}  // namespace xml
