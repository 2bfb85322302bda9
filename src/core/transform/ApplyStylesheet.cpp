#include "core/transform/ApplyStylesheet.h"

#include "core/transform/ResultFile.h"
#include "core/xml/XmlDocument.h"

#include <memory>

namespace transform {

namespace {

// Whether the run ended early, and what to say then. Running out of memory wins: what the
// engine reported after that is only its consequence.
bool halted(const xml::JobControl* control, Outcome* outcome)
{
    if (!control)
        return false;
    if (control->outOfMemory()) {
        outcome->kind = Outcome::Kind::Message;
        outcome->text = outOfMemoryMessage();
        return true;
    }
    if (control->stopRequested()) {
        outcome->kind = Outcome::Kind::Stopped;
        outcome->text = stoppedMessage();
        return true;
    }
    return false;
}

}  // namespace

Outcome applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                        const QString& xslPath, xml::JobControl* control,
                        const std::vector<xml::StylesheetParam>& params)
{
    Outcome outcome;
    // Freed after the transformation's own objects, which still point into them.
    auto source = std::make_shared<xml::Document>();
    auto stylesheet = std::make_shared<xml::Document>();
    outcome.leftovers.add(source);
    outcome.leftovers.add(stylesheet);

    bool parsed = true;
    QString message;
    if (!source->loadXMLUtf8(xmlUtf8, xml::ParseMode::Transform)) {
        parsed = false;
        message = parseFailurePart(QStringLiteral("XMLが読み込めません。"), source->parseError());
    }
    if (halted(control, &outcome))
        return outcome;
    if (!stylesheet->loadXMLUtf8(xslUtf8, xml::ParseMode::Transform)) {
        if (!message.isEmpty())
            message += QLatin1String("\r\n");
        message +=
            parseFailurePart(QStringLiteral("XSLが読み込めません。"), stylesheet->parseError());
        parsed = false;
    }
    if (halted(control, &outcome))
        return outcome;
    if (!parsed) {
        outcome.kind = Outcome::Kind::Message;
        outcome.text = message;
        return outcome;
    }

    if (!xslPath.isEmpty())
        stylesheet->setUrl(xslPath);
    // The output names the encoding that saving the result writes, so that a saved page
    // opens correctly in a browser.
    xml::TransformOptions options;
    options.outputEncoding = resultEncodingName();
    options.control = control;
    options.keepLeftovers = true;
    options.params = params;
    xml::TransformResult r = source->transformNode(*stylesheet, options);
    outcome.leftovers.add(std::move(r.leftovers));
    if (halted(control, &outcome))
        return outcome;
    if (!r.ok) {
        outcome.kind = Outcome::Kind::Message;
        outcome.text = r.description;
        return outcome;
    }
    outcome.kind = Outcome::Kind::Output;
    outcome.text = std::move(r.output);
    return outcome;
}

}  // namespace transform
