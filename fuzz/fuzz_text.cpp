// The pure text algorithms against plain reference models: Enter with indentation, leading-tab
// replacement and snippet insertion, with the invariants every edit must keep.
#include "FuzzCommon.h"

#include "core/dictionary/SnippetInsert.h"
#include "core/text/EditingAids.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// A small alphabet, so that CR LF pairs, lone CRs and LFs, tabs and spaces meet often; any
// other UTF-16 unit (lone surrogates included) now and then.
QString consumeText(FuzzedDataProvider& in, size_t maxUnits)
{
    // Twelve slots with CR, LF, tab and space in two each, so these turn up twice as often as the
    // other characters. Bytes 0 to 239 are 20 full rounds of 12, which gives every slot the same
    // share; 240 and above take a free unit.
    static constexpr char16_t kAlphabet[] = {u'\r', u'\n',     u'\t',     u' ',  u' ',  u'a',
                                             u'<',  u'\u3000', u'\u3042', u'\r', u'\n', u'\t'};
    const size_t n = in.ConsumeIntegralInRange<size_t>(0, maxUnits);
    QString s;
    s.reserve(qsizetype(n));
    // n is only an upper bound. Once the input is used up, further reads would give 0, and the
    // text would fill up with CRs.
    for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        const auto b = in.ConsumeIntegral<uint8_t>();
        if (b < 240)
            s.append(QChar(kAlphabet[b % std::size(kAlphabet)]));
        else
            s.append(QChar(in.ConsumeIntegral<uint16_t>()));
    }
    return s;
}

// Mixes carets inside the text with ones before and behind it. The two extreme values show
// arithmetic done on the caret before it is clamped, which would overflow.
qsizetype consumeCaret(FuzzedDataProvider& in, qsizetype size)
{
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return std::numeric_limits<qsizetype>::min();
    case 1:
        return std::numeric_limits<qsizetype>::max();
    case 2:
        return -in.ConsumeIntegralInRange<qsizetype>(1, 3);
    case 3:
        return size + in.ConsumeIntegralInRange<qsizetype>(0, 3);
    default:
        return in.ConsumeIntegralInRange<qsizetype>(0, size);
    }
}

// Behind the last CR LF that lies wholly in front of the caret.
qsizetype refLineStart(const QString& text, qsizetype c)
{
    // Needs c within 0..size; stopping at 2 keeps p - 2 inside the text. In "a\r\nb", caret 3
    // gives 3, but caret 2, between CR and LF, gives 0.
    for (qsizetype p = c; p >= 2; --p)
        if (text[p - 2] == u'\r' && text[p - 1] == u'\n')
            return p;
    return 0;
}

// Two spaces for each tab in front of the first other character; later tabs stay, so "\t\ta\t"
// becomes four spaces, "a" and a tab.
QString refReplaceLeadingTabsInLine(const QString& line)
{
    qsizetype tabs = 0;
    while (tabs < line.size() && line[tabs] == u'\t')
        ++tabs;
    return QString(2 * tabs, u' ') + line.mid(tabs);
}

// Only CR LF separates lines here, so a tab behind a lone CR or LF is not a leading one and stays.
QString refReplaceLeadingTabs(const QString& text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    for (QString& line : lines)
        line = refReplaceLeadingTabsInLine(line);
    return lines.join(QStringLiteral("\r\n"));
}

QString describe(const QString& text, qsizetype caret)
{
    QString shown = text;
    shown.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    shown.replace(u'\t', QStringLiteral("\\t"));
    // The text goes in last, so that a "%1" within it is not taken for a placeholder.
    return QStringLiteral("caret %1 in \"%2\"").arg(caret).arg(shown);
}

// What holds for every edit: it lies inside the text, leaves everything outside the inserted
// part unchanged, and puts the caret inside the new text.
void checkEdit(const TextEdit& e, const QString& text, qsizetype c, const QString& detail)
{
    FUZZ_CHECK(e.position == c, detail);
    FUZZ_CHECK(e.removed == 0, detail);
    const QString after = e.applyTo(text);
    FUZZ_CHECK(after.size() == text.size() + e.inserted.size(), detail);
    // Cutting the inserted part out again must give back the original text.
    FUZZ_CHECK(after.left(e.position) + after.mid(e.position + e.inserted.size()) == text, detail);
    FUZZ_CHECK(after.mid(e.position, e.inserted.size()) == e.inserted, detail);
    FUZZ_CHECK(e.caret >= 0 && e.caret <= after.size(), detail);
    if (!e.setCaret)
        FUZZ_CHECK(e.caret == 0, detail);
}

void enter(const QString& text, qsizetype caret)
{
    const QString detail = describe(text, caret);
    // The model works on the clamped caret, while the tested functions get the raw one and must
    // clamp it themselves.
    const qsizetype c = std::clamp<qsizetype>(caret, 0, text.size());
    const TextEdit e = editing::insertIndentedNewLine(text, caret);
    checkEdit(e, text, c, detail);

    const qsizetype start = refLineStart(text, c);
    FUZZ_CHECK(editing::leadingTextStart(text, caret) == start, detail);
    if (c == 0) {
        FUZZ_CHECK(e.inserted == QStringLiteral("\r\n") && !e.setCaret, detail);
        return;
    }
    // Indentation counts only up to the caret: for "  ab" with caret 1, CR LF and one space are
    // inserted and the caret goes to 4.
    qsizetype end = start;
    while (end < c && (text[end] == u' ' || text[end] == u'\t'))
        ++end;
    FUZZ_CHECK(e.inserted == QStringLiteral("\r\n") + text.mid(start, end - start), detail);
    FUZZ_CHECK(e.setCaret && e.caret == c + e.inserted.size(), detail);

    // Only the caret's line is read: the line alone gives the same edit, shifted.
    if (start > 0) {
        const TextEdit line = editing::insertIndentedNewLine(text.mid(start), c - start);
        FUZZ_CHECK(line.inserted == e.inserted && line.position + start == e.position, detail);
        // With the caret right at the line start, the cut text has caret 0 and its edit sets no
        // caret, though the full text's edit does; there is nothing to compare then.
        FUZZ_CHECK(!line.setCaret || line.caret + start == e.caret, detail);
    }
}

void snippet(const QString& text, qsizetype caret, const QString& snippetText)
{
    const QString detail =
        describe(text, caret) + QStringLiteral(" snippet ") + describe(snippetText, 0);
    const qsizetype c = std::clamp<qsizetype>(caret, 0, text.size());
    const TextEdit e = dictionary::insertSnippet(text, caret, snippetText);
    checkEdit(e, text, c, detail);
    // Unlike Enter, a snippet sets the caret even at position 0.
    FUZZ_CHECK(e.setCaret && e.caret == c + e.inserted.size(), detail);

    // Only spaces count as indentation here; a tab ends it, where Enter would copy it.
    qsizetype indent = 0;
    for (qsizetype i = refLineStart(text, c); i < c && text[i] == u' '; ++i)
        ++indent;
    QString expected = snippetText;
    // With "  x", caret 3 and the snippet "a\nb", this expects "a\r\n  b". A CR already in the
    // snippet stays in front of the new CR LF.
    expected.replace(u'\n', QStringLiteral("\r\n") + QString(indent, u' '));
    FUZZ_CHECK(e.inserted == expected, detail);

    QString display = snippetText;
    display.replace(u'\n', QStringLiteral("\r\n"));
    FUZZ_CHECK(dictionary::snippetForDisplay(snippetText) == display, detail);
}

void tabs(const QString& text)
{
    const QString detail = describe(text, 0);
    const QString out = editing::replaceLeadingTabs(text);
    FUZZ_CHECK(out == refReplaceLeadingTabs(text), detail);
    FUZZ_CHECK(out.count(QStringLiteral("\r\n")) == text.count(QStringLiteral("\r\n")), detail);
    QString line = text;
    // Without CRs no CR LF is left, so the whole text counts as a single line, lone LFs included.
    line.remove(u'\r');
    FUZZ_CHECK(editing::replaceLeadingTabsInLine(line) == refReplaceLeadingTabsInLine(line),
               describe(line, 0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const QString text = consumeText(in, 256);
    const QString snippetText = consumeText(in, 64);
    // Each pass takes at least the byte that picks the check, so the loop ends. Both texts stay
    // the same throughout, and one input tries many carets on them.
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            enter(text, consumeCaret(in, text.size()));
            break;
        case 1:
            snippet(text, consumeCaret(in, text.size()), snippetText);
            break;
        default:
            tabs(text);
            break;
        }
    }
    return 0;
}
