#include "core/transform/ApplyStylesheet.h"

#include "core/transform/ResultFile.h"
#include "core/xml/CompiledStylesheet.h"
#include "core/xml/XmlDocument.h"

#include <algorithm>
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

// What a transformation gave, into outcome.
void takeResult(Outcome& outcome, xml::TransformResult&& r, xml::JobControl* control);

xml::TransformOptions optionsFor(xml::JobControl* control, const ParameterList& parameters,
                                 OutputForm form, bool keepElementOrder)
{
    xml::TransformOptions options;
    options.control = control;
    options.keepLeftovers = true;
    for (const auto& [name, expression] : parameters)
        options.parameters.emplace_back(name.toUtf8(), expression.toUtf8());
    options.utf8Output = form != OutputForm::Text;
    options.encodedOutput = form == OutputForm::Bytes;
    options.keepElementOrder = keepElementOrder;
    return options;
}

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
                        const ParameterList& parameters)
{
    return applyStylesheet(parseSource(xmlUtf8), xslUtf8, xslPath, control, nullptr,
                           OutputForm::Text, parameters);
}

Outcome applyStylesheet(const Source& source, const QByteArray& xslUtf8, const QString& xslPath,
                        xml::JobControl* control, bool* transformed, OutputForm form,
                        const ParameterList& parameters,
                        const std::vector<xml::hooks::Observer*>& observers)
{
    if (transformed)
        *transformed = false;
    Outcome outcome;
    // Freed after the transformation's own objects, which still point into them.
    auto stylesheet = std::make_shared<xml::Document>();
    outcome.leftovers.add(source.doc);
    outcome.leftovers.add(stylesheet);
    const std::vector<xml::EngineNote>& sourceNotes = source.doc->parseNotes();
    appendRows(outcome.messages, sourceNotes, MessageRow::Target::Xml);
    for (const xml::EngineNote& n : sourceNotes)
        if (n.kind == xml::EngineNote::Kind::Warning)
            outcome.sourceWarnings.push_back({n.text, n.line, n.column});

    bool parsed = true;
    QString message;
    if (!source.parsed) {
        parsed = false;
        message =
            parseFailurePart(QStringLiteral("XMLが読み込めません。"), source.doc->parseError());
    }
    if (halted(control, &outcome))
        return outcome;
    // Its DOCTYPE's entity files resolve against its own folder.
    if (!xslPath.isEmpty())
        stylesheet->setUrl(xslPath);
    const bool stylesheetParsed = stylesheet->loadXMLUtf8(xslUtf8, xml::ParseMode::Stylesheet);
    appendRows(outcome.messages, stylesheet->parseNotes(), MessageRow::Target::Xsl);
    if (!stylesheetParsed) {
        if (!message.isEmpty())
            message += QLatin1String("\r\n");
        message +=
            parseFailurePart(QStringLiteral("XSLが読み込めません。"), stylesheet->parseError());
        parsed = false;
    }
    if (halted(control, &outcome))
        return outcome;
    if (!parsed) {
        outcome.parseFailed = true;
        outcome.kind = Outcome::Kind::Message;
        outcome.text = message;
        return outcome;
    }

    if (transformed)
        *transformed = true;
    // A Source is never changed: its elements may keep the engine's order numbers.
    transformDocuments(outcome, *source.doc, *stylesheet, xslPath, control, parameters, {}, form,
                       true, {}, {}, observers);
    return outcome;
}

void transformDocuments(Outcome& outcome, const xml::Document& source, xml::Document& stylesheet,
                        const QString& xslPath, xml::JobControl* control,
                        const ParameterList& parameters, const QByteArray& outputEncoding,
                        OutputForm form, bool keepElementOrder, const QString& outputFolder,
                        const QString& outputName,
                        const std::vector<xml::hooks::Observer*>& observers)
{
    if (!xslPath.isEmpty())
        stylesheet.setUrl(xslPath);
    // The output names the encoding that saving the result writes, so that a saved page
    // opens correctly in a browser.
    xml::TransformOptions options = optionsFor(control, parameters, form, keepElementOrder);
    // Bytes for a file are what the stylesheet declares, unless an encoding is asked for.
    options.outputEncoding = !outputEncoding.isEmpty() ? outputEncoding
        : form == OutputForm::Bytes                   ? QByteArray()
                                                      : resultEncodingName();
    options.outputFolder = outputFolder;
    if (!outputName.isEmpty())
        options.outputName = outputName;
    options.observers = observers;
    takeResult(outcome, source.transformNode(stylesheet, options), control);
}

void transformDocuments(Outcome& outcome, const xml::Document& source,
                        const xml::CompiledStylesheet& stylesheet, xml::JobControl* control,
                        const ParameterList& parameters, OutputForm form, bool keepElementOrder,
                        const SecondaryDocuments& secondary)
{
    xml::TransformOptions options = optionsFor(control, parameters, form, keepElementOrder);
    options.outputFolder = secondary.folder;
    if (!secondary.name.isEmpty())
        options.outputName = secondary.name;
    options.claimWrite = secondary.claim;
    takeResult(outcome, stylesheet.apply(source, options), control);
}

namespace {

void takeResult(Outcome& outcome, xml::TransformResult&& r, xml::JobControl* control)
{
    outcome.writtenFiles = r.writtenFiles;
    outcome.leftovers.add(std::move(r.leftovers));
    appendRows(outcome.messages, r.notes, MessageRow::Target::Xsl);
    if (halted(control, &outcome))
        return;
    if (!r.ok) {
        outcome.kind = Outcome::Kind::Message;
        outcome.text = r.description;
        outcome.placedMessages = std::move(r.messages);
        // A failure the engine named no error for: a terminating xsl:message, whose place it
        // takes, or one of the output's.
        if (std::none_of(outcome.messages.cbegin(), outcome.messages.cend(),
                         [](const MessageRow& m) { return m.kind == MessageRow::Kind::Error; })) {
            if (!outcome.messages.isEmpty()
                && outcome.messages.back().kind == MessageRow::Kind::Message) {
                MessageRow end = outcome.messages.back();
                end.kind = MessageRow::Kind::Error;
                end.text = QStringLiteral("xsl:message terminate=\"yes\"");
                outcome.messages.push_back(std::move(end));
            } else {
                outcome.messages.push_back({MessageRow::Kind::Error, MessageRow::Target::Output,
                                            QString(), 0, 0, r.description});
            }
        }
        return;
    }
    outcome.kind = Outcome::Kind::Output;
    outcome.text = std::move(r.output);
    outcome.utf8 = std::move(r.outputUtf8);
    outcome.method = r.method;
}

}  // namespace

}  // namespace transform
