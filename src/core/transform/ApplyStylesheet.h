// Applying the stylesheet pane to the XML pane.
#pragma once

#include "core/transform/Outcome.h"
#include "core/xml/EngineJob.h"
#include "core/xml/TransformResult.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace xml {
class CompiledStylesheet;
class Document;
}

namespace transform {

// Top-level parameters: a name and the XPath expression of its value.
using ParameterList = std::vector<std::pair<QString, QString>>;

// The XML pane's text parsed for transforming, or why it did not parse. Transformations leave
// the tree as it was parsed (the engine's changes go to a copy or are undone; only the order
// numbers it gives the elements stay, the same ones every run gives them), so one Source
// serves many of them on the thread that runs them, and XPath expressions with its nodes'
// true lines (ParseMode::Query).
struct Source {
    std::shared_ptr<xml::Document> doc;  // its parseNotes() come with every outcome
    bool parsed = false;
};

Source parseSource(const QByteArray& xmlUtf8);
// How many texts parseSource has parsed in this process.
quint64 sourceParses();

// Both texts as UTF-8 (the panes' own fast form). Parse failures of both texts are reported
// together; a failed transformation reports the engine's description alone.
// xslPath: the stylesheet's file, when it has one; relative imports and document() resolve
// against its folder, else against the current folder.
// control: when given, the run can be stopped through it, and a run that exhausted the memory
// budget (its JobScope is the caller's) is reported as such.
// parameters: values for the stylesheet's top-level parameters; one that does not evaluate
// fails the run with the engine's message.
Outcome applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                        const QString& xslPath = QString(), xml::JobControl* control = nullptr,
                        const ParameterList& parameters = {});
// The same with the XML text already parsed. transformed, when given, tells whether the
// engine was let at the source at all (not when the stylesheet did not parse); form, how the
// output is carried.
// observers: what follows the run (the debugger); none costs nothing.
Outcome applyStylesheet(const Source& source, const QByteArray& xslUtf8, const QString& xslPath,
                        xml::JobControl* control, bool* transformed = nullptr,
                        OutputForm form = OutputForm::Text, const ParameterList& parameters = {},
                        const std::vector<xml::hooks::Observer*>& observers = {});

// The transformation step of applyStylesheet over two documents already parsed for it; fills
// outcome (its leftovers keep the engine's objects). outputEncoding: the encoding the output's
// declaration names; empty gives the one saving the result writes.
// outputFolder: where the run may write secondary documents (exsl:document and the like),
// their relative hrefs resolving against outputName in it; empty refuses every write.
void transformDocuments(Outcome& outcome, const xml::Document& source, xml::Document& stylesheet,
                        const QString& xslPath, xml::JobControl* control,
                        const ParameterList& parameters = {},
                        const QByteArray& outputEncoding = QByteArray(),
                        OutputForm form = OutputForm::Text, bool keepElementOrder = false,
                        const QString& outputFolder = QString(),
                        const QString& outputName = QString(),
                        const std::vector<xml::hooks::Observer*>& observers = {});

// Where the secondary documents of a run may go: as TransformOptions::outputFolder, outputName
// and claimWrite.
struct SecondaryDocuments {
    QString folder;  // empty: none may be written
    QString name;
    std::function<bool(const QString& path)> claim;
};

// The same with a stylesheet compiled once for many runs (it fixed the output encoding).
void transformDocuments(Outcome& outcome, const xml::Document& source,
                        const xml::CompiledStylesheet& stylesheet, xml::JobControl* control,
                        const ParameterList& parameters = {}, OutputForm form = OutputForm::Text,
                        bool keepElementOrder = false,
                        const SecondaryDocuments& secondary = {});

}  // namespace transform
