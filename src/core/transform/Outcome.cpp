#include "core/transform/Outcome.h"

#include "core/xml/XmlDocument.h"

namespace transform {

QString parseFailurePart(const QString& heading, const xml::ParseError& error)
{
    return heading + QLatin1String("\r\n") + error.reason + QLatin1Char(' ')
        + QString::number(error.line) + QStringLiteral("行 ") + QString::number(error.linepos)
        + QStringLiteral("文字目");
}

QString stoppedMessage()
{
    return QStringLiteral("変換を中止しました。");
}

QString outOfMemoryMessage()
{
    return QStringLiteral("メモリが不足したため変換を中止しました。");
}

}  // namespace transform
