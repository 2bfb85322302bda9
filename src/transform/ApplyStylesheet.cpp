/*
 * Turns two UTF-8 texts into one Outcome: both are parsed first, then the stylesheet runs over the
 * source, and a failure at either stage comes back as a Message in place of output.
 */
#include "transform/ApplyStylesheet.h"

#include "transform/ResultFile.h"

namespace transform {

QString parseFailurePart(const QString& heading, const xml::ParseError& error)
{
    return heading + QLatin1String("\r\n") + error.reason + QLatin1Char(' ')
        + QString::number(error.line) + QStringLiteral("行 ") + QString::number(error.linepos)
        + QStringLiteral("文字目");
}

Outcome applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                        const QString& xslPath)
{
    xml::Document source;
    xml::Document stylesheet;
    bool parsed = true;
    QString message;
    if (!source.loadXMLUtf8(xmlUtf8, xml::ParseMode::Transform)) {
        parsed = false;
        message = parseFailurePart(QStringLiteral("XMLが読み込めません。"), source.parseError());
    }
    // Tried even when the XML has failed, so that one run shows both failures; the second report
    // then starts on a new line.
    if (!stylesheet.loadXMLUtf8(xslUtf8, xml::ParseMode::Transform)) {
        if (!message.isEmpty())
            message += QLatin1String("\r\n");
        message += parseFailurePart(QStringLiteral("XSLが読み込めません。"),
                                    stylesheet.parseError());
        parsed = false;
    }
    if (!parsed)
        return {Outcome::Kind::Message, message};

    // Has to precede transformNode, because relative references are resolved against this URL
    // while the transformation runs.
    if (!xslPath.isEmpty())
        stylesheet.setUrl(xslPath);
    // The output names the encoding that saving the result writes, so that a saved page
    // opens correctly in a browser.
    xml::TransformOptions options;
    options.outputEncoding = resultEncodingName();
    xml::TransformResult r = source.transformNode(stylesheet, options);
    if (!r.ok)
        return {Outcome::Kind::Message, r.description};
    return {Outcome::Kind::Output, std::move(r.output)};
}

}  // namespace transform
