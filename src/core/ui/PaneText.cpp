#include "core/ui/PaneText.h"

QString crlfFromPaneUtf8(const QByteArray& utf8)
{
    const QString raw = QString::fromUtf8(utf8);
    // One pass: QString::replace with a longer replacement moves the tail once per match.
    const qsizetype breaks = utf8.count('\n');
    if (breaks == 0)
        return raw;
    QString out(raw.size() + breaks, Qt::Uninitialized);
    QChar* o = out.data();
    for (const QChar c : raw) {
        if (c == u'\n')
            *o++ = u'\r';
        *o++ = c;
    }
    return out;
}
