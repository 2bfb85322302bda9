#include "core/transform/Parameters.h"

#include <QStringList>

namespace transform {

QString quoteStringParam(const QString& value)
{
    const QChar apostrophe(u'\'');
    const QChar quote(u'"');
    if (!value.contains(apostrophe))
        return apostrophe + value + apostrophe;
    if (!value.contains(quote))
        return quote + value + quote;
    // XPath 1.0 literals have no escapes: the apostrophes go in as literals of their own.
    QStringList pieces;
    const QStringList runs = value.split(apostrophe);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (i > 0)
            pieces << QStringLiteral("\"'\"");
        if (!runs[i].isEmpty())
            pieces << apostrophe + runs[i] + apostrophe;
    }
    return QStringLiteral("concat(") + pieces.join(u',') + u')';
}

}  // namespace transform
