// Applying the stylesheet pane to the XML pane.
#pragma once

#include "core/transform/Outcome.h"
#include "core/xml/EngineJob.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace xml {
class Document;
}

namespace transform {

// Both texts as UTF-8 (the panes' own fast form). Parse failures of both texts are reported
// together; a failed transformation reports the engine's description alone.
// xslPath: the stylesheet's file, when it has one; relative imports and document() resolve
// against its folder, else against the current folder.
// control: when given, the run can be stopped through it, and a run that exhausted the memory
// budget (its JobScope is the caller's) is reported as such.
Outcome applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                        const QString& xslPath = QString(), xml::JobControl* control = nullptr);

// Top-level parameters: a name and the XPath expression of its value.
using ParameterList = std::vector<std::pair<QString, QString>>;

// The transformation step of applyStylesheet over two documents already parsed for it; fills
// outcome (its leftovers keep the engine's objects). outputEncoding: the encoding the output's
// declaration names; empty gives the one saving the result writes.
void transformDocuments(Outcome& outcome, const xml::Document& source, xml::Document& stylesheet,
                        const QString& xslPath, xml::JobControl* control,
                        const ParameterList& parameters = {},
                        const QByteArray& outputEncoding = QByteArray());

}  // namespace transform
