#include "core/text/XmlTextPaths.h"

#include <QHash>

#include <vector>

namespace editing {

namespace {

struct Frame {
    QString name;
    qsizetype index = 1;             // among the siblings of that name so far
    QHash<QString, qsizetype> seen;  // children by name
};

bool isNameEnd(QChar c)
{
    return c.isSpace() || c == QLatin1Char('>') || c == QLatin1Char('/');
}

// The end of the markup starting at text[lt] == '<' (the index of its last character), and
// what it is.
enum class Markup { Start, End, Empty, Other };

qsizetype markupEnd(const QString& text, qsizetype lt, Markup* kind)
{
    const qsizetype n = text.size();
    auto find = [&](const char* what, qsizetype from) {
        const qsizetype at = text.indexOf(QLatin1String(what), from);
        return at < 0 ? n - 1 : at + qsizetype(qstrlen(what)) - 1;
    };
    *kind = Markup::Other;
    if (text.mid(lt, 4) == QLatin1String("<!--"))
        return find("-->", lt + 4);
    if (text.mid(lt, 9) == QLatin1String("<![CDATA["))
        return find("]]>", lt + 9);
    if (text.mid(lt, 2) == QLatin1String("<?"))
        return find("?>", lt + 2);
    if (text.mid(lt, 2) == QLatin1String("<!")) {
        // A DOCTYPE may hold an internal subset in brackets.
        int depth = 0;
        for (qsizetype i = lt + 2; i < n; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('['))
                ++depth;
            else if (c == QLatin1Char(']'))
                --depth;
            else if (c == QLatin1Char('>') && depth <= 0)
                return i;
        }
        return n - 1;
    }
    *kind = lt + 1 < n && text[lt + 1] == QLatin1Char('/') ? Markup::End : Markup::Start;
    QChar quote;
    for (qsizetype i = lt + 1; i < n; ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            if (*kind == Markup::Start && text[i - 1] == QLatin1Char('/'))
                *kind = Markup::Empty;
            return i;
        }
    }
    return n - 1;
}

QString tagName(const QString& text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && !isNameEnd(text[end]))
        ++end;
    return text.mid(from, end - from);
}

}  // namespace

QString elementPathAt(const QString& text, qsizetype pos)
{
    std::vector<Frame> stack;
    std::vector<Frame> path;     // the stack at pos, once pos is passed
    std::vector<bool> repeated;  // per level of path: a sibling of the same name
    // The fewest levels open since pos: a start tag at that depth is a sibling on the path.
    qsizetype open = -1;
    bool found = false;
    Frame top;  // the siblings of the root
    const qsizetype n = text.size();

    auto snapshot = [&](const Frame* extra) {
        path = stack;
        if (extra)
            path.push_back(*extra);
        repeated.assign(path.size(), false);
        for (size_t i = 0; i < path.size(); ++i)
            repeated[i] = path[i].index > 1;
        open = qsizetype(stack.size());
        found = true;
    };

    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = text.indexOf(QLatin1Char('<'), i);
        if (!found && (lt < 0 || lt > pos))
            snapshot(nullptr);
        if (lt < 0)
            break;
        Markup kind;
        const qsizetype gt = markupEnd(text, lt, &kind);
        const bool here = !found && lt <= pos && pos <= gt;
        if (kind == Markup::Start || kind == Markup::Empty) {
            Frame f;
            f.name = tagName(text, lt + 1);
            Frame& parent = stack.empty() ? top : stack.back();
            f.index = ++parent.seen[f.name];
            if (found) {
                // A later element at a level of the path whose parent is still open.
                const qsizetype level = qsizetype(stack.size());
                if (level == open && level < qsizetype(path.size())
                    && path[size_t(level)].name == f.name)
                    repeated[size_t(level)] = true;
            }
            if (here)
                snapshot(&f);
            if (kind == Markup::Start)
                stack.push_back(std::move(f));
        } else if (kind == Markup::End) {
            if (here)
                snapshot(nullptr);
            if (!stack.empty())
                stack.pop_back();
        } else if (here) {
            snapshot(nullptr);
        }
        if (found) {
            open = std::min(open, qsizetype(stack.size()));
            if (open == 0)
                break;
        }
        i = gt + 1;
    }
    if (!found)
        snapshot(nullptr);
    QString out;
    for (size_t k = 0; k < path.size(); ++k) {
        out += QLatin1Char('/') + path[k].name;
        if (repeated[k])
            out += QStringLiteral("[%1]").arg(path[k].index);
    }
    return out;
}

}  // namespace editing
