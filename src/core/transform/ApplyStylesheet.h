// Applying a stylesheet to an XML text: one RunRequest to one RunResult.
#pragma once

#include "core/transform/RunRequest.h"
#include "core/transform/RunResult.h"
#include "core/xml/EngineJob.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace xml {
class CompiledStylesheet;
class Document;
}

namespace transform {

// The XML pane's text parsed for transforming, or why it did not parse. Transformations leave
// the tree as it was parsed (the engine's changes go to a copy or are undone; only the order
// numbers it gives the elements stay, the same ones every run gives them), so one Source
// serves many of them on the thread that runs them, and XPath expressions with its nodes'
// true lines (ParseMode::Query).
struct Source {
    std::shared_ptr<xml::Document> doc;  // its parseNotes() come with every result
    bool parsed = false;
};

// xmlPath: the text's file, when it has one: its external DTD and entities resolve against
// its folder.
Source parseSource(const QByteArray& xmlUtf8, const QString& xmlPath = QString());
// How many texts parseSource has parsed in this process.
quint64 sourceParses();

// The whole run of a request on the calling thread, its texts parsed afresh (the files, with
// RunRequest::xmlFile and xslFile). Parse failures of both texts are reported together.
// control: when given, the run can be stopped through it, and a run that exhausted the memory
// budget (its JobScope is the caller's) is reported as such. transformed, when given, tells
// whether the engine was let at the source at all (not when a text did not parse).
RunResult runRequest(const RunRequest& request, xml::JobControl* control = nullptr,
                     bool* transformed = nullptr);
// The same with the XML text already parsed: the request's own XML text is not read.
RunResult runRequest(const Source& source, const RunRequest& request, xml::JobControl* control,
                     bool* transformed = nullptr);

// The transformation step of a request over two documents already parsed for it (the
// request's texts and files are not read); fills result, whose leftovers keep the engine's
// objects.
void transformDocuments(RunResult& result, const xml::Document& source, xml::Document& stylesheet,
                        const RunRequest& request, xml::JobControl* control,
                        bool keepElementOrder = false);
// The same with a stylesheet compiled once for many runs: it fixed the output encoding, and
// request.outputEncoding is not read; a request to profile fails. claimWrite: as
// xml::TransformOptions::claimWrite; canonicalFolder: request.outputFolder is its canonical
// path already.
void transformDocuments(RunResult& result, const xml::Document& source,
                        const xml::CompiledStylesheet& stylesheet, const RunRequest& request,
                        xml::JobControl* control, bool keepElementOrder,
                        const std::function<bool(const QString&)>& claimWrite = {},
                        bool canonicalFolder = false);

// Both texts as UTF-8 (the panes' own fast form), as Ctrl+G gives them; see runRequest.
RunResult applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                          const QString& xslPath = QString(), xml::JobControl* control = nullptr,
                          const ParameterList& parameters = {});

}  // namespace transform
