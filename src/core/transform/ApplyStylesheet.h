// Applying the stylesheet pane to the XML pane.
#pragma once

#include "core/transform/Outcome.h"
#include "core/xml/EngineJob.h"
#include "core/xml/TransformResult.h"

#include <QByteArray>
#include <QString>

namespace transform {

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

}  // namespace transform
