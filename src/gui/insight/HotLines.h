// The hottest template rules of a profiled run, marked in a stylesheet pane's margin, shaded by
// their share of the run.
#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

class QsciScintilla;

namespace insight {

// lines: 1-based line and share (0..1). The ten largest shares are marked, the darker the
// larger; whatever was marked before goes.
void markHotLines(QsciScintilla* pane, std::vector<std::pair<qsizetype, double>> lines);
void clearHotLines(QsciScintilla* pane);
// The shade a line carries: 0 none, 1 (light) .. 4 (dark).
int hotLineShade(QsciScintilla* pane, qsizetype line);

}  // namespace insight
