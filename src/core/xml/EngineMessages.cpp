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

}  // namespace xml::detail
