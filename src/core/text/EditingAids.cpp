#include "core/text/EditingAids.h"

#include <algorithm>

namespace editing {

namespace {

constexpr char16_t kTab = u'\t';
constexpr char16_t kSpace = u' ';
constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

qsizetype clampCaret(QStringView text, qsizetype caret)
{
    return std::clamp<qsizetype>(caret, 0, text.size());
}

// Length of the tab run that begins at `from` and ends before `end`.
qsizetype leadingTabs(const QChar* from, const QChar* end)
{
    const QChar* p = from;
    while (p != end && p->unicode() == kTab)
        ++p;
    return p - from;
}

}  // namespace

qsizetype leadingTextStart(QStringView text, qsizetype caret)
{
    const qsizetype c = clampCaret(text, caret);
    // Backwards from the caret, so that only the caret's line is read.
    for (qsizetype lf = c - 1; lf >= 1; --lf) {
        if (text[lf].unicode() == kLf && text[lf - 1].unicode() == kCr)
            return lf + 1;
    }
    return 0;
}

TextEdit insertIndentedNewLine(QStringView text, qsizetype caret)
{
    const qsizetype c = clampCaret(text, caret);
    TextEdit edit;
    edit.position = c;
    if (c == 0) {
        // The caret stays where setting the text leaves it: on the new empty first line.
        edit.inserted = QStringLiteral("\r\n");
        edit.caret = 0;
        edit.setCaret = false;
        return edit;
    }

    const qsizetype start = leadingTextStart(text, c);
    qsizetype end = start;
    while (end < c && (text[end].unicode() == kTab || text[end].unicode() == kSpace))
        ++end;
    const QStringView indentation = text.sliced(start, end - start);

    edit.inserted.reserve(2 + indentation.size());
    edit.inserted.append(u"\r\n");
    edit.inserted.append(indentation);
    edit.caret = c + edit.inserted.size();
    return edit;
}

QString replaceLeadingTabs(QStringView text)
{
    const QChar* const begin = text.data();
    const QChar* const end = begin + text.size();

    // Counting first lets the result be written straight into one exact allocation.
    qsizetype tabs = 0;
    for (const QChar* p = begin; p != end;) {
        const qsizetype run = leadingTabs(p, end);
        tabs += run;
        p += run;
        while (p != end && !(p->unicode() == kCr && p + 1 != end && p[1].unicode() == kLf))
            ++p;
        if (p != end)
            p += 2;
    }
    if (tabs == 0)
        return text.toString();

    QString out(text.size() + tabs, Qt::Uninitialized);
    QChar* o = out.data();
    for (const QChar* p = begin; p != end;) {
        const qsizetype run = leadingTabs(p, end);
        o = std::fill_n(o, 2 * run, QChar(kSpace));
        p += run;
        const QChar* lineEnd = p;
        while (lineEnd != end
               && !(lineEnd->unicode() == kCr && lineEnd + 1 != end && lineEnd[1].unicode() == kLf))
            ++lineEnd;
        if (lineEnd != end)
            lineEnd += 2;  // the CR LF goes with its line
        o = std::copy(p, lineEnd, o);
        p = lineEnd;
    }
    Q_ASSERT(o == out.data() + out.size());
    return out;
}

QString replaceLeadingTabsInLine(QStringView line)
{
    const qsizetype run = leadingTabs(line.data(), line.data() + line.size());
    QString out;
    out.reserve(line.size() + run);
    out.fill(QChar(kSpace), 2 * run);
    out.append(line.sliced(run));
    return out;
}

}  // namespace editing
