#include "core/xml/CompiledStylesheet.h"
#include "core/xml/XmlDocument.h"

#include "core/xml/CompileMessages.h"
#include "core/xml/ContextGate_p.h"
#include "core/xml/HookedRun_p.h"
#include "core/xml/EngineMessages_p.h"
#include "core/xml/OutputFolder_p.h"
#include "core/xml/StylesheetText_p.h"
#include "core/xml/XmlDocument_p.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/xsltutils.h>

#include <new>
#include <optional>

namespace xml {

using detail::Attached;
using detail::ErrorScope;
using detail::fromXml;
using detail::isPlaceLine;
using detail::Message;
using detail::Owned;

namespace {

// The folder that relative URIs resolve against when the stylesheet has no file of its own.
QByteArray currentFolderUrl()
{
    QByteArray url = QUrl::fromLocalFile(QDir::currentPath()).toEncoded();
    if (!url.endsWith('/'))
        url += '/';
    return url;
}

// libxslt numbers the elements of a source document in their content field for fast sorting;
// once the tree changes those numbers would give a wrong document order.
void clearElementOrder(xmlNode* n)
{
    while (n) {
        if (n->type == XML_ELEMENT_NODE) {
            n->content = nullptr;
            if (n->children) {
                n = n->children;
                continue;
            }
        }
        while (n && !n->next) {
            n = n->parent;
            if (n && n->type != XML_ELEMENT_NODE)
                return;
        }
        if (n)
            n = n->next;
    }
}

// What the engine's own test for white-space stripping asks, without a context.
bool stripsSpace(xsltStylesheet* style)
{
    for (; style; style = xsltNextImport(style)) {
        if (style->stripSpaces)
            return true;
    }
    return false;
}

// The engine objects of one transformation. Members are freed in reverse order: the output
// and the context go before the stylesheet that they refer to.
struct TransformRun {
    Owned<xmlDoc> styleDoc;  // until the stylesheet owns it
    Owned<xsltStylesheet> style;
    Owned<xmlDoc> sourceCopy;
    Owned<xsltSecurityPrefs> prefs;  // a run with an output folder; outlives the context
    QByteArray outputFile;           // the context points at it
    Owned<xsltTransformContext> ctxt;
    Owned<xmlDoc> output;
    QString styleUrl;
    // What a failure says when the engine gave no words for it (fallback), or whatever it
    // gave (fixed).
    QString fallback;
    QString fixed;

    template <class T>
    static void give(Leftovers& to, Owned<T>& p)
    {
        if (p)
            to.add(std::shared_ptr<void>(p.release(),
                                         [](void* q) { detail::Free {}(static_cast<T*>(q)); }));
    }
    void giveTo(Leftovers& to)
    {
        give(to, styleDoc);
        give(to, style);
        give(to, sourceCopy);
        give(to, prefs);
        give(to, ctxt);
        give(to, output);
    }
};

// The choice xsltSaveResultTo makes: the first method along the import cascade, html for a
// result the engine turned into an HTML document.
OutputMethod outputMethod(xsltStylesheet* style, const xmlDoc* output)
{
    const xmlChar* method = nullptr;
    XSLT_GET_IMPORT_PTR(method, style, method)
    const auto is = [](const xmlChar* value, const char* name) {
        return xmlStrEqual(value, reinterpret_cast<const xmlChar*>(name));
    };
    if (output->type == XML_HTML_DOCUMENT_NODE || (method && is(method, "html")))
        return OutputMethod::Html;
    if (method && is(method, "text"))
        return OutputMethod::Text;
    if (method && !is(method, "xml") && !is(method, "xhtml"))
        return OutputMethod::Xml;  // a method of another namespace
    // XML whose root is the XHTML html element is XHTML to a browser.
    const xmlNode* root = xmlDocGetRootElement(output);
    if ((method && is(method, "xhtml"))
        || (root && is(root->name, "html") && root->ns
            && is(root->ns->href, "http://www.w3.org/1999/xhtml")))
        return OutputMethod::Xhtml;
    return OutputMethod::Xml;
}

// The serialiser writes straight into the text that is handed on: read out of a buffer of
// its own, the output would be held twice at its largest.
int appendOutput(void* context, const char* bytes, int len) noexcept
{
    try {
        static_cast<QByteArray*>(context)->append(bytes, len);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return len;
}

// Compiles a copy of stylesheetDoc into run.style; false, with run's fallback or fixed words
// for the failure, when it did not compile or holds what this engine does not know.
bool compileStylesheet(xmlDoc* stylesheetDoc, TransformRun& run, ErrorScope& scope)
{
    // libxslt takes the stylesheet's tree over and rewrites it: it gets a copy.
    run.styleDoc.reset(xmlCopyDoc(stylesheetDoc, 1));
    if (!run.styleDoc) {
        run.fixed = QStringLiteral("out of memory");
        return false;
    }
    if (!run.styleDoc->URL)
        run.styleDoc->URL = xmlStrdup(detail::toXml(currentFolderUrl()));
    run.styleUrl = fromXml(run.styleDoc->URL);
    detail::markXslText(run.styleDoc.get());
    run.style.reset(xsltParseStylesheetDoc(run.styleDoc.get()));
    if (!run.style) {
        run.fallback = QStringLiteral("The stylesheet is not a valid XSLT stylesheet.");
        return false;
    }
    run.styleDoc.release();  // owned by the stylesheet now
    // libxslt compiles on past what it could not understand (an unknown xsl: element counts
    // as a warning only) and would run a stylesheet with holes: its messages are judged by
    // their formats, and what it leaves unsaid is checked module by module.
    if (detail::judgeCompile(run.style.get(), scope, 0)) {
        run.fallback = QStringLiteral("The stylesheet is not a valid XSLT stylesheet.");
        return false;
    }

    return true;
}

// What a run of a compiled stylesheet takes besides the options.
struct Compiled {
    xsltStylesheet* style;
    const xmlDoc* ownStylesheet;  // style's document as parsed: what document('') gives
    size_t compileMessages;  // how many of the scope's messages the compile gave
    bool shared;             // other threads run style at the same time: it is only read
};

TransformResult runCompiled(xmlDoc* sourceDoc, const Compiled& compiled,
                            const TransformOptions& options, TransformRun& run, ErrorScope& scope,
                            const Document& sourceDocument)
{
    TransformResult result;
    xsltStylesheet* const style = compiled.style;
    JobControl* const control = options.control;
    auto halted = [control] {
        return control && (control->stopRequested() || control->outOfMemory());
    };
    xmlDoc* source = sourceDoc;
    if (!options.outputFolder.isEmpty()) {
        run.prefs.reset(detail::newOutputFolderPrefs());
        if (!run.prefs) {
            run.fixed = QStringLiteral("out of memory");
            return result;
        }
        // Relative hrefs of the secondary documents resolve against the output file.
        run.outputFile = QFile::encodeName(QDir(options.outputFolder).filePath(options.outputName));
    }
    std::optional<detail::HookedRun> hooked;
    if (!options.observers.empty())
        hooked.emplace(options.observers, control, scope,
                       [&sourceDocument](const xmlNode* n) { return sourceDocument.lineOf(n); });
    auto newContext = [&](xmlDoc* doc) {
        // A source kept unchanged between runs still has the numbers of the run before.
        const bool numbered = options.keepElementOrder && doc == sourceDoc;
        Owned<xsltTransformContext> c(
            hooked ? hooked->newContext(style, doc, numbered)
                   : detail::newTransformContext(style, doc, numbered, control));
        if (c) {
            xsltSetCtxtSecurityPrefs(run.prefs ? run.prefs.get() : detail::securityPrefs(), c.get());
            xsltSetTransformErrorFunc(c.get(), &scope, detail::xsltTextHandler);
        }
        return c;
    };
    // xsl:strip-space removes text nodes from the source in place; this document stays as is.
    // Decided before a context exists: making one numbers the elements of its document.
    if (stripsSpace(style)) {
        run.sourceCopy.reset(xmlCopyDoc(source, 1));
        source = run.sourceCopy.get();
    }
    if (source)
        run.ctxt = newContext(source);
    if (!run.ctxt) {
        run.fixed = QStringLiteral("out of memory");
        return result;
    }
    if (halted())
        return result;
    scope.setTransform(run.ctxt.get());
    std::vector<const char*> params;
    for (const auto& [name, value] : options.parameters) {
        params.push_back(name.constData());
        params.push_back(value.constData());
    }
    params.push_back(nullptr);
    {
        detail::OwnStylesheetScope own(compiled.ownStylesheet);
        std::optional<detail::OutputFolderScope> folder;
        if (run.prefs) {
            folder.emplace(options.outputFolder, options.outputName, options.outputFolderCanonical);
            folder->claim = options.claimWrite;
        }
        Attached attached(control, run.ctxt.get());
        if (hooked)
            hooked->begin();
        run.output.reset(xsltApplyStylesheetUser(
            style, source, params.data(),
            run.outputFile.isEmpty() ? nullptr : run.outputFile.constData(), nullptr,
            run.ctxt.get()));
        if (hooked)
            hooked->end();
        if (folder)
            result.writtenFiles = folder->written();
    }
    const bool hookFaulted = hooked && hooked->faulted();
    hooked.reset();  // other contexts may be made again
    scope.setTransform(nullptr);
    if (!run.sourceCopy && !options.keepElementOrder)
        clearElementOrder(xmlDocGetRootElement(source));

    const std::vector<Message>& messages = scope.messages();
    bool failed = !run.output || run.ctxt->state != XSLT_STATE_OK || halted() || scope.faulted()
        || hookFaulted;
    for (size_t i = compiled.compileMessages; i < messages.size() && !failed; ++i)
        failed = messages[i].error || isPlaceLine(messages[i]);
    if (failed) {
        run.fallback = run.ctxt->state == XSLT_STATE_STOPPED
            ? QStringLiteral("The transformation was stopped.")
            : QStringLiteral("The transformation produced no result.");
        return result;
    }

    // A shared stylesheet got its encoding when it was compiled.
    if (!compiled.shared && !options.outputEncoding.isEmpty()) {
        xmlFree(style->encoding);
        style->encoding =
            xmlStrdup(reinterpret_cast<const xmlChar*>(options.outputEncoding.constData()));
    }
    // No encoder: the text stays UTF-8 while the declaration names the output encoding. For
    // a file the encoder the engine would take for it.
    xmlCharEncodingHandler* encoder = nullptr;
    if (options.utf8Output && options.encodedOutput) {
        const xmlChar* encoding = nullptr;
        XSLT_GET_IMPORT_PTR(encoding, style, encoding)
        if (encoding) {
            encoder = xmlFindCharEncodingHandler(reinterpret_cast<const char*>(encoding));
            if (encoder && xmlStrEqual(BAD_CAST encoder->name, BAD_CAST "UTF-8")) {
                xmlCharEncCloseFunc(encoder);
                encoder = nullptr;
            }
        }
    }
    QByteArray out;
    Owned<xmlOutputBuffer> buffer(xmlOutputBufferCreateIO(appendOutput, nullptr, &out, encoder));
    if (!buffer || xsltSaveResultTo(buffer.get(), run.output.get(), style) < 0
        || xmlOutputBufferFlush(buffer.get()) < 0 || halted()) {
        run.fixed = QStringLiteral("The result could not be serialised.");
        return result;
    }
    buffer.reset();
    if (options.utf8Output)
        result.outputUtf8 = std::move(out);
    else
        result.output = QString::fromUtf8(out);
    result.method = outputMethod(style, run.output.get());
    result.ok = true;
    return result;
}


TransformResult runTransform(xmlDoc* sourceDoc, xmlDoc* stylesheetDoc,
                             const TransformOptions& options, TransformRun& run, ErrorScope& scope,
                             const Document& sourceDocument)
{
    if (!xmlDocGetRootElement(sourceDoc) || !xmlDocGetRootElement(stylesheetDoc)) {
        run.fixed = !xmlDocGetRootElement(sourceDoc)
            ? QStringLiteral("The document to transform is empty.")
            : QStringLiteral("The stylesheet is empty.");
        return TransformResult();
    }
    JobControl* const control = options.control;
    if (control && (control->stopRequested() || control->outOfMemory()))
        return TransformResult();
    if (!compileStylesheet(stylesheetDoc, run, scope))
        return TransformResult();
    return runCompiled(sourceDoc, {run.style.get(), stylesheetDoc, scope.messages().size(), false},
                       options, run, scope, sourceDocument);
}

// How a run ended, for the caller: a stop or a refused allocation wins over what the engine said
// after it, which is a consequence only; a failure of its own the engine gave no words for says
// what failed; the engine's objects go to the caller when asked.
void finish(TransformResult& result, const TransformOptions& options, TransformRun& run)
{
    JobControl* control = options.control;
    if (control && !result.ok) {
        if (control->outOfMemory())
            result.outOfMemory = true;
        else if (control->stopRequested())
            result.stopped = true;
    }
    if (!result.ok && !result.outOfMemory && !result.stopped
        && (!run.fixed.isEmpty()
            || (!run.fallback.isEmpty() && describeTransform(result.messages).isEmpty()))) {
        EngineMessage m;
        m.target = EngineMessage::Target::Output;
        m.text = run.fixed.isEmpty() ? run.fallback : run.fixed;
        result.messages.push_back(std::move(m));
    }
    if (options.keepLeftovers)
        run.giveTo(result.leftovers);
}

}  // namespace

TransformResult Document::transformNode(const Document& stylesheet,
                                        const TransformOptions& options) const
{
    TransformRun run;
    ErrorScope scope;
    TransformResult result =
        runTransform(d->doc.get(), stylesheet.d->doc.get(), options, run, scope, *this);
    result.messages =
        detail::messagesOf(scope.messages(), run.styleUrl, EngineMessage::Stage::Transform);
    finish(result, options, run);
    return result;
}

}  // namespace xml

namespace xml {

struct CompiledStylesheet::Impl {
    Owned<xmlDoc> parsed;  // the stylesheet as parsed: document('') copies it, on any thread
    TransformRun run;      // its style is the compiled stylesheet
    EngineMessages messages;  // of the compile
};

CompiledStylesheet::CompiledStylesheet() : d(std::make_unique<Impl>()) { }

CompiledStylesheet::~CompiledStylesheet() = default;

std::shared_ptr<const CompiledStylesheet>
CompiledStylesheet::compile(const Document& stylesheet, const QByteArray& outputEncoding,
                            TransformResult* failure)
{
    std::shared_ptr<CompiledStylesheet> compiled(new CompiledStylesheet);
    Impl& d = *compiled->d;
    ErrorScope scope;
    xmlDoc* doc = stylesheet.handle();
    bool ok = false;
    if (!xmlDocGetRootElement(doc))
        d.run.fixed = QStringLiteral("The stylesheet is empty.");
    else
        ok = compileStylesheet(doc, d.run, scope);
    if (ok) {
        d.parsed.reset(xmlCopyDoc(doc, 1));
        ok = d.parsed != nullptr;
    }
    if (ok) {
        xsltStylesheet* style = d.run.style.get();
        if (!outputEncoding.isEmpty()) {
            xmlFree(style->encoding);
            style->encoding = xmlStrdup(detail::toXml(outputEncoding));
        }
        // The first context does what the extension modules' start-up writes into the
        // stylesheet; later ones only read it.
        Owned<xmlDoc> empty(xmlNewDoc(BAD_CAST "1.0"));
        ok = empty
            && Owned<xsltTransformContext>(detail::newTransformContext(style, empty.get(), false));
    }
    d.messages =
        detail::messagesOf(scope.messages(), d.run.styleUrl, EngineMessage::Stage::Transform);
    if (!ok) {
        if (failure) {
            TransformResult result;
            result.messages = d.messages;
            if (d.run.fixed.isEmpty() && d.run.fallback.isEmpty())
                d.run.fixed = QStringLiteral("out of memory");
            finish(result, TransformOptions(), d.run);
            *failure = std::move(result);
        }
        return nullptr;
    }
    return compiled;
}

TransformResult CompiledStylesheet::apply(const Document& source,
                                          const TransformOptions& options) const
{
    TransformRun run;
    ErrorScope scope;
    TransformResult result;
    JobControl* const control = options.control;
    if (!xmlDocGetRootElement(source.handle()))
        run.fixed = QStringLiteral("The document to transform is empty.");
    else if (!control || (!control->stopRequested() && !control->outOfMemory()))
        result = runCompiled(source.handle(), {d->run.style.get(), d->parsed.get(), 0, true},
                             options, run, scope, source);
    result.messages = d->messages;
    result.messages.append(
        detail::messagesOf(scope.messages(), d->run.styleUrl, EngineMessage::Stage::Transform));
    finish(result, options, run);
    return result;
}

}  // namespace xml
