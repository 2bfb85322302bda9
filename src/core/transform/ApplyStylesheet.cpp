#include "core/transform/ApplyStylesheet.h"

#include "core/transform/ResultFile.h"
#include "core/xml/CompiledStylesheet.h"
#include "core/xml/XmlDocument.h"

#include <QFileInfo>

#include <atomic>
#include <memory>

namespace transform {

namespace {

// Whether the run ended early. Running out of memory wins: what the engine reported after
// that is only its consequence.
bool halted(const xml::JobControl* control, RunResult* result)
{
    if (!control)
        return false;
    if (control->outOfMemory()) {
        result->kind = RunResult::Kind::Failure;
        result->outOfMemory = true;
        return true;
    }
    if (control->stopRequested()) {
        result->kind = RunResult::Kind::Stopped;
        return true;
    }
    return false;
}

// A plain tally that guards no other data, so relaxed order is enough, also when texts are parsed
// on several threads.
std::atomic<quint64> parseCount {0};

// A text's parse messages into the result, on the pane they belong to; a failed parse always
// has its error among them.
void takeParseMessages(RunResult& result, const xml::Document& doc, bool parsed,
                       MessageRow::Target target)
{
    bool error = false;
    for (MessageRow m : doc.parseNotes()) {
        if (m.target != MessageRow::Target::File)
            m.target = target;
        error = error || (m.kind == MessageRow::Kind::Error && m.target == target);
        result.messages.push_back(std::move(m));
    }
    if (!parsed && !error) {
        const xml::ParseError& e = doc.parseError();
        MessageRow m;
        m.target = target;
        m.stage = MessageRow::Stage::Parse;
        m.text = e.reason;
        m.line = e.line;
        m.column = e.linepos;
        result.messages.push_back(std::move(m));
    }
}

}  // namespace

Source parseSource(const QByteArray& xmlUtf8, const QString& xmlPath)
{
    Source source;
    source.doc = std::make_shared<xml::Document>();
    if (!xmlPath.isEmpty())
        source.doc->setUrl(xmlPath);
    source.parsed = source.doc->loadXMLUtf8(xmlUtf8, xml::ParseMode::Query);
    parseCount.fetch_add(1, std::memory_order_relaxed);
    return source;
}

quint64 sourceParses()
{
    return parseCount.load(std::memory_order_relaxed);
}

namespace {

// The engine's options for a request; the output encoding is the caller's.
xml::TransformOptions optionsFor(const RunRequest& request, xml::JobControl* control,
                                 bool keepElementOrder)
{
    xml::TransformOptions options;
    options.control = control;
    options.keepLeftovers = true;
    for (const auto& [name, expression] : request.parameters)
        options.parameters.emplace_back(name.toUtf8(), expression.toUtf8());
    options.utf8Output = request.form != OutputForm::Text;
    options.encodedOutput = request.form == OutputForm::Bytes;
    options.keepElementOrder = keepElementOrder;
    options.outputFolder = request.outputFolder;
    if (!request.outputName.isEmpty())
        options.outputName = request.outputName;
    options.observers = request.observers;
    return options;
}

// What a transformation gave, into result.
void takeResult(RunResult& result, xml::TransformResult&& r, xml::JobControl* control)
{
    result.writtenFiles = r.writtenFiles;
    result.leftovers.add(std::move(r.leftovers));
    result.messages.append(std::move(r.messages));
    if (halted(control, &result))
        return;
    if (!r.ok) {
        result.kind = RunResult::Kind::Failure;
        return;
    }
    result.kind = RunResult::Kind::Output;
    result.output = std::move(r.output);
    result.outputUtf8 = std::move(r.outputUtf8);
    result.method = r.method;
}

}  // namespace

void transformDocuments(RunResult& result, const xml::Document& source,
                        xml::Document& stylesheet, const RunRequest& request,
                        xml::JobControl* control, bool keepElementOrder)
{
    if (!request.xslPath.isEmpty())
        stylesheet.setUrl(request.xslPath);
    xml::TransformOptions options = optionsFor(request, control, keepElementOrder);
    // The output names the encoding that saving the result writes, so that a saved page
    // opens correctly in a browser. Bytes for a file are what the stylesheet declares, unless
    // an encoding is asked for.
    options.outputEncoding = !request.outputEncoding.isEmpty() ? request.outputEncoding
        : request.form == OutputForm::Bytes                   ? QByteArray()
                                                              : resultEncodingName();
    takeResult(result, source.transformNode(stylesheet, options), control);
}

void transformDocuments(RunResult& result, const xml::Document& source,
                        const xml::CompiledStylesheet& stylesheet, const RunRequest& request,
                        xml::JobControl* control, bool keepElementOrder,
                        const std::function<bool(const QString&)>& claimWrite,
                        bool canonicalFolder)
{
    // The engine's profiler counts in the templates of the stylesheet, which other threads are
    // running at the same moment.
    if (request.record == Record::Profile) {
        MessageRow m;
        m.target = MessageRow::Target::Output;
        m.text = QStringLiteral("a stylesheet shared by several runs at once is never profiled");
        result.messages.push_back(std::move(m));
        result.kind = RunResult::Kind::Failure;
        return;
    }
    xml::TransformOptions options = optionsFor(request, control, keepElementOrder);
    options.claimWrite = claimWrite;
    options.outputFolderCanonical = canonicalFolder;
    takeResult(result, stylesheet.apply(source, options), control);
}

RunResult runRequest(const RunRequest& request, xml::JobControl* control, bool* transformed)
{
    if (request.xmlFile.isEmpty())
        return runRequest(parseSource(request.xmlUtf8, request.xmlPath), request, control,
                          transformed);
    Source source;
    source.doc = std::make_shared<xml::Document>();
    source.parsed = source.doc->load(request.xmlFile, xml::ParseMode::Transform);
    return runRequest(source, request, control, transformed);
}

RunResult runRequest(const Source& source, const RunRequest& request, xml::JobControl* control,
                     bool* transformed)
{
    if (transformed)
        *transformed = false;
    RunResult result;
    // Freed after the transformation's own objects, which still point into them.
    auto stylesheet = std::make_shared<xml::Document>();
    result.leftovers.add(source.doc);
    result.leftovers.add(stylesheet);
    takeParseMessages(result, *source.doc, source.parsed, MessageRow::Target::Xml);
    if (halted(control, &result))
        return result;
    // Its DOCTYPE's entity files resolve against its own folder.
    if (!request.xslPath.isEmpty())
        stylesheet->setUrl(request.xslPath);
    const bool stylesheetParsed = request.xslFile.isEmpty()
        ? stylesheet->loadXMLUtf8(request.xslUtf8, xml::ParseMode::Stylesheet)
        : stylesheet->load(request.xslFile, xml::ParseMode::Stylesheet);
    takeParseMessages(result, *stylesheet, stylesheetParsed, MessageRow::Target::Xsl);
    if (halted(control, &result))
        return result;
    if (!source.parsed || !stylesheetParsed) {
        result.kind = RunResult::Kind::Failure;
        result.parseFailed = true;
        return result;
    }

    if (transformed)
        *transformed = true;
    // A Source is never changed: its elements may keep the engine's order numbers.
    transformDocuments(result, *source.doc, *stylesheet, request, control, true);
    if (request.recording && result.kind != RunResult::Kind::Stopped)
        result.recorded = request.recording(result);
    return result;
}

RunResult applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                          const QString& xslPath, xml::JobControl* control,
                          const ParameterList& parameters)
{
    RunRequest request;
    request.xmlUtf8 = xmlUtf8;
    request.xslUtf8 = xslUtf8;
    request.xslPath = xslPath;
    request.parameters = parameters;
    return runRequest(request, control);
}

}  // namespace transform
