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

namespace {

// A message with the place it belongs to: libxslt reports the place on a line of its own in
// front of the message.
struct Entry {
    QString text;
    QString file;
    int line = 0;
    int column = 0;
    QString element;
};

std::vector<Entry> entries(const std::vector<Message>& messages)
{
    std::vector<Entry> out;
    std::optional<Place> pending;
    auto flushPending = [&] {
        if (pending) {
            out.push_back({pending->kind, pending->file, pending->line, 0, pending->element});
            pending.reset();
        }
    };
    for (const Message& m : messages) {
        // An xsl:message says what it says, line by line, with no place of the engine's.
        if (m.message) {
            flushPending();
            for (const QString& line : m.text.split(QLatin1Char('\n')))
                if (const QString t = line.trimmed(); !t.isEmpty())
                    out.push_back({t, {}, 0, 0, {}});
            continue;
        }
        Place place;
        if (m.engineWorded && parsePlace(m.text, &place)) {
            flushPending();
            pending = place;
            continue;
        }
        const QString text = m.xslt ? withoutFunctionName(m.text) : m.text;
        if (pending) {
            out.push_back({text, pending->file, pending->line, 0, pending->element});
            pending.reset();
        } else if (!m.xslt) {
            out.push_back({text, m.file, m.line, m.column, m.element});
        } else {
            out.push_back({text, {}, 0, 0, {}});
        }
    }
    flushPending();
    return out;
}

}  // namespace

QString describe(const std::vector<Message>& messages, const QString& stylesheetUrl)
{
    QStringList lines;
    for (const Entry& e : entries(messages)) {
        QStringList parts;
        if (!e.file.isEmpty() && e.file != stylesheetUrl)
            parts << displayFile(e.file);
        if (e.line > 0)
            parts << QStringLiteral("line %1").arg(e.line);
        if (!e.element.isEmpty())
            parts << QStringLiteral("element %1").arg(e.element);
        const QString w = parts.join(QLatin1String(", "));
        lines << (w.isEmpty() ? e.text : w + QLatin1String(": ") + e.text);
    }
    return lines.join(QLatin1String("\r\n"));
}

std::vector<PlacedMessage> placed(const std::vector<Message>& messages)
{
    std::vector<PlacedMessage> out;
    for (const Entry& e : entries(messages)) {
        QString text = e.text;
        if (!e.element.isEmpty())
            text = QStringLiteral("element %1: ").arg(e.element) + text;
        out.push_back({e.file.isEmpty() ? QString() : displayFile(e.file), e.line, e.column, text});
    }
    return out;
}

bool isPlaceLine(const Message& m)
{
    Place place;
    return m.engineWorded && parsePlace(m.text, &place);
}

std::vector<EngineNote> notesOf(const std::vector<Message>& messages, const QString& ownUrl)
{
    std::vector<EngineNote> notes;
    notes.reserve(messages.size());
    auto fileOf = [&](const QString& url) {
        return url.isEmpty() || url == ownUrl ? QString() : displayFile(url);
    };
    std::optional<Place> pending;
    bool joinNext = false;  // an error's text after its place line may take several lines
    for (const Message& m : messages) {
        Place place;
        if (m.engineWorded && parsePlace(m.text, &place)) {
            pending = place;
            joinNext = false;
            continue;
        }
        if (joinNext && m.xslt && !m.message && !pending) {
            notes.back().text += QLatin1Char(' ') + m.text;
            continue;
        }
        EngineNote n;
        n.kind = m.message ? EngineNote::Kind::Message
            : m.error      ? EngineNote::Kind::Error
            : m.xslt       ? (m.warns ? EngineNote::Kind::Warning : EngineNote::Kind::Error)
                           : EngineNote::Kind::Warning;
        n.text = m.xslt && !m.message ? withoutFunctionName(m.text) : m.text;
        if (pending) {
            n.file = fileOf(pending->file);
            n.line = pending->line;
            n.element = pending->element;
            pending.reset();
        } else {
            n.file = fileOf(m.file);
            n.line = m.line;
            n.column = m.column;
            if (!m.message)
                n.element = m.element;
        }
        joinNext = m.xslt && !m.message && !m.warns;
        notes.push_back(std::move(n));
    }
    if (pending) {
        EngineNote n;
        n.text = pending->kind;
        n.file = fileOf(pending->file);
        n.line = pending->line;
        n.element = pending->element;
        notes.push_back(std::move(n));
    }
    return notes;
}

}  // namespace xml::detail
