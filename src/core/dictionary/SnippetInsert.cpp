#include "core/dictionary/SnippetInsert.h"

#include "core/text/EditingAids.h"

#include <algorithm>

namespace dictionary {

namespace {

// `snippet` with every LF replaced by CR LF and `indent` spaces. A CR already in the snippet is
// copied like any other character: the LF is matched by itself.
QString withCrLf(QStringView snippet, qsizetype indent)
{
    const qsizetype breaks = snippet.count(u'\n');
    const QString lineBreak = QStringLiteral("\r\n") + QString(indent, u' ');
    QString out;
    out.reserve(snippet.size() + breaks * (1 + indent));
    qsizetype from = 0;
    for (qsizetype lf = snippet.indexOf(u'\n'); lf >= 0; lf = snippet.indexOf(u'\n', from)) {
        out.append(snippet.sliced(from, lf - from));
        out.append(lineBreak);
        from = lf + 1;
    }
    out.append(snippet.sliced(from));
    return out;
}

}  // namespace

TextEdit insertSnippet(QStringView text, qsizetype caret, QStringView snippet)
{
    const qsizetype c = std::clamp<qsizetype>(caret, 0, text.size());
    qsizetype indent = 0;
    for (qsizetype i = editing::leadingTextStart(text, c); i < c && text[i] == u' '; ++i)
        ++indent;

    TextEdit edit;
    edit.position = c;
    edit.inserted = withCrLf(snippet, indent);
    edit.caret = c + edit.inserted.size();
    return edit;
}

TextEdit replaceWithSnippet(QString text, qsizetype caret, QStringView snippet,
                            qsizetype replacing)
{
    // The typed word lies on the caret's line.
    replacing = std::clamp<qsizetype>(replacing, 0, caret);
    if (replacing > 0 && snippet.startsWith(u'<') && caret > replacing
        && text[caret - replacing - 1] == u'<')
        ++replacing;
    text.remove(caret - replacing, replacing);
    caret -= replacing;
    TextEdit edit = insertSnippet(text, caret, snippet);
    edit.removed += replacing;
    return edit;
}

QString snippetForDisplay(QStringView snippet)
{
    return withCrLf(snippet, 0);
}

}  // namespace dictionary
