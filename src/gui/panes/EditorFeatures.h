// What a pane shows beyond its text: line numbers, the current line, XML highlighting,
// folding, matching brackets and tags, the zoom (remembered), and the find, go-to-line and status bars.
#pragma once

#include <QString>

class TextPane;
class FindBar;
class GoToLine;

namespace editor {

enum class Highlight { None, Xml };

// Attaches everything to the pane; the parts live as its children.
void attach(TextPane* pane, Highlight highlight);

// The pane's find bar (nullptr before attach).
FindBar* findBar(TextPane* pane);
// The pane's go-to-line field (nullptr before attach).
GoToLine* goToLine(TextPane* pane);

// A note of the window's in front of the pane's line:column (empty: none), for forMs
// milliseconds when it is only news (0: until the next note).
void setStatusNote(TextPane* pane, const QString& note, int forMs = 0);

// Zoom steps (points added to every style), as remembered under "Tolvane".
int rememberedZoom();

}  // namespace editor
