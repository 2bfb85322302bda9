#include "core/transform/ApplyStylesheet.h"

#include "core/transform/ResultFile.h"
#include "core/xml/XmlDocument.h"

#include <atomic>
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

std::atomic<quint64> parseCount {0};

}  // namespace

Source parseSource(const QByteArray& xmlUtf8)
{
    Source source;
    source.doc = std::make_shared<xml::Document>();
    source.parsed = source.doc->loadXMLUtf8(xmlUtf8, xml::ParseMode::Query);
    parseCount.fetch_add(1, std::memory_order_relaxed);
    return source;
}

quint64 sourceParses()
{
    return parseCount.load(std::memory_order_relaxed);
}

Outcome applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                        const QString& xslPath, xml::JobControl* control,
                        const std::vector<xml::StylesheetParam>& params)
{
    return applyStylesheet(parseSource(xmlUtf8), xslUtf8, xslPath, control, params);
}

Outcome applyStylesheet(const Source& source, const QByteArray& xslUtf8, const QString& xslPath,
                        xml::JobControl* control, const std::vector<xml::StylesheetParam>& params,
                        bool* transformed)
{
    if (transformed)
        *transformed = false;
    Outcome outcome;
    // Freed after the transformation's own objects, which still point into them.
    auto stylesheet = std::make_shared<xml::Document>();
    outcome.leftovers.add(source.doc);
    outcome.leftovers.add(stylesheet);
    outcome.sourceWarnings = source.doc->parseWarnings();

    bool parsed = true;
    QString message;
    if (!source.parsed) {
        parsed = false;
        message =
            parseFailurePart(QStringLiteral("XMLが読み込めません。"), source.doc->parseError());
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
    if (transformed)
        *transformed = true;
    xml::TransformResult r = source.doc->transformNode(*stylesheet, options);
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
    outcome.method = r.method;
    return outcome;
}

}  // namespace transform
