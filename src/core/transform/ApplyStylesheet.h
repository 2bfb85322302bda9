// Applying the stylesheet pane to the XML pane.
#pragma once

#include "core/transform/Outcome.h"
#include "core/xml/EngineJob.h"
#include "core/xml/TransformResult.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace xml {
class Document;
}

namespace transform {

// The XML pane's text parsed for transforming, or why it did not parse. Transformations leave
// the tree as it was parsed (the engine's changes go to a copy or are undone), so one Source
// serves many of them on the thread that runs them, and XPath expressions with its nodes'
// true lines (ParseMode::Query).
struct Source {
    std::shared_ptr<xml::Document> doc;  // its parseWarnings() come with every outcome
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
// params: values for the stylesheet's top-level parameters; an XPath value that does not
// evaluate fails the run with the engine's message.
Outcome applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                        const QString& xslPath = QString(), xml::JobControl* control = nullptr,
                        const std::vector<xml::StylesheetParam>& params = {});
// The same with the XML text already parsed. transformed, when given, tells whether the
// engine was let at the source at all (not when the stylesheet did not parse).
Outcome applyStylesheet(const Source& source, const QByteArray& xslUtf8, const QString& xslPath,
                        xml::JobControl* control,
                        const std::vector<xml::StylesheetParam>& params = {},
                        bool* transformed = nullptr);

}  // namespace transform
