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
                        const QString& xslPath, xml::JobControl* control)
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

    transformDocuments(outcome, *source, *stylesheet, xslPath, control);
    return outcome;
}

void transformDocuments(Outcome& outcome, const xml::Document& source, xml::Document& stylesheet,
                        const QString& xslPath, xml::JobControl* control,
                        const ParameterList& parameters, const QByteArray& outputEncoding)
{
    if (!xslPath.isEmpty())
        stylesheet.setUrl(xslPath);
    // The output names the encoding that saving the result writes, so that a saved page
    // opens correctly in a browser.
    xml::TransformOptions options;
    options.outputEncoding = outputEncoding.isEmpty() ? resultEncodingName() : outputEncoding;
    options.control = control;
    options.keepLeftovers = true;
    for (const auto& [name, expression] : parameters)
        options.parameters.emplace_back(name.toUtf8(), expression.toUtf8());
    xml::TransformResult r = source.transformNode(stylesheet, options);
    outcome.leftovers.add(std::move(r.leftovers));
    if (halted(control, &outcome))
        return;
    if (!r.ok) {
        outcome.kind = Outcome::Kind::Message;
        outcome.text = r.description;
        outcome.messages = std::move(r.messages);
        return;
    }
    outcome.kind = Outcome::Kind::Output;
    outcome.text = std::move(r.output);
}

}  // namespace transform
