#include "core/xml/EngineMessages_p.h"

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

QString describe(const std::vector<Message>& messages, const QString& stylesheetUrl)
{
    QStringList lines;
    auto where = [&](const QString& file, int line, const QString& element) {
        QStringList parts;
        if (!file.isEmpty() && file != stylesheetUrl)
            parts << displayFile(file);
        if (line > 0)
            parts << QStringLiteral("line %1").arg(line);
        if (!element.isEmpty())
            parts << QStringLiteral("element %1").arg(element);
        return parts.join(QLatin1String(", "));
    };
    std::optional<Place> pending;
    auto flushPending = [&] {
        if (pending) {
            const QString w = where(pending->file, pending->line, pending->element);
            lines << (w.isEmpty() ? pending->kind : pending->kind + QLatin1String(": ") + w);
            pending.reset();
        }
    };
    for (const Message& m : messages) {
        if (m.message) {
            flushPending();
            for (const QString& line : m.text.split(QLatin1Char('\n')))
                if (const QString t = line.trimmed(); !t.isEmpty())
                    lines << t;
            continue;
        }
        Place place;
        if (m.engineWorded && parsePlace(m.text, &place)) {
            flushPending();
            pending = place;
            continue;
        }
        QString w;
        if (pending) {
            w = where(pending->file, pending->line, pending->element);
            pending.reset();
        } else if (!m.xslt) {
            w = where(m.file, m.line, m.element);
        }
        lines << (w.isEmpty() ? m.text : w + QLatin1String(": ") + m.text);
    }
    flushPending();
    return lines.join(QLatin1String("\r\n"));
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
            : m.xslt       ? EngineNote::Kind::Error  // libxslt's text is an error's
                           : EngineNote::Kind::Warning;
        n.text = m.text;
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
        joinNext = m.xslt && !m.message;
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
