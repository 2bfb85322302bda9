/*
 * Draws the debugger's state on a Scintilla pane as markers and reports clicks in one margin.
 * Callers count lines from 1 and Scintilla from 0, so every crossing shifts by one, and 0 means no
 * line. Markers are kept by handle because Scintilla moves them as the text is edited;
 * breakpointLines reads the moved positions back through those handles.
 */
#include "gui/debug/DebugMarks.h"

#include "gui/panes/TextPane.h"

namespace {

// Beside the pane's own message marks (1, 2) and below the component's folding marks.
constexpr int kBreak = 10;
constexpr int kBreakOff = 11;
constexpr int kArrow = 12;
constexpr int kNode = 13;

}  // namespace

DebugMarks::DebugMarks(TextPane* pane) : QObject(pane), m_pane(pane)
{
    pane->markerDefine(QsciScintilla::Circle, kBreak);
    pane->setMarkerBackgroundColor(QColor(0xc0, 0x10, 0x10), kBreak);
    pane->setMarkerForegroundColor(QColor(0x80, 0x00, 0x00), kBreak);
    pane->markerDefine(QsciScintilla::Circle, kBreakOff);
    pane->setMarkerBackgroundColor(QColor(0xff, 0xff, 0xff), kBreakOff);
    pane->setMarkerForegroundColor(QColor(0xc0, 0x10, 0x10), kBreakOff);
    pane->markerDefine(QsciScintilla::RightArrow, kArrow);
    pane->setMarkerBackgroundColor(QColor(0xf0, 0xd0, 0x00), kArrow);
    pane->setMarkerForegroundColor(QColor(0x60, 0x50, 0x00), kArrow);
    pane->markerDefine(QsciScintilla::Background, kNode);
    pane->setMarkerBackgroundColor(QColor(0xff, 0xf4, 0xb0), kNode);
    pane->setMarginType(kMargin, QsciScintilla::SymbolMargin);
    pane->setMarginWidth(kMargin, 14);
    pane->setMarginSensitivity(kMargin, true);
    // kNode is left out because it lights the text line instead of showing a symbol in the margin.
    pane->setMarginMarkerMask(kMargin, (1 << kBreak) | (1 << kBreakOff) | (1 << kArrow));
    connect(pane, &QsciScintilla::marginClicked, this,
            [this](int margin, int line, Qt::KeyboardModifiers) {
                // The pane sends this signal for other sensitive margins too.
                if (margin == kMargin)
                    emit marginClicked(line + 1);
            });
}

void DebugMarks::setBreakpoints(const std::vector<Line>& lines)
{
    m_pane->markerDeleteAll(kBreak);
    m_pane->markerDeleteAll(kBreakOff);
    m_handles.clear();
    for (const Line& l : lines)
        m_handles.push_back(l.line > 0 && l.line <= m_pane->lines()
                                ? m_pane->markerAdd(int(l.line - 1), l.enabled ? kBreak : kBreakOff)
                                : -1);
}

std::vector<qsizetype> DebugMarks::breakpointLines() const
{
    std::vector<qsizetype> out;
    for (int h : m_handles) {
        const int line = h < 0 ? -1 : m_pane->markerLine(h);
        out.push_back(line < 0 ? 0 : line + 1);
    }
    return out;
}

bool DebugMarks::hasBreakpoint(qsizetype line, bool* enabled) const
{
    // One bit per marker number: 10 for enabled, 11 for disabled. Without a breakpoint, enabled is
    // set to false.
    const unsigned mask = m_pane->markersAtLine(int(line - 1));
    if (enabled)
        *enabled = mask & (1u << kBreak);
    return mask & ((1u << kBreak) | (1u << kBreakOff));
}

void DebugMarks::setCurrent(qsizetype line)
{
    // Removed by handle, since edits may have moved the arrow away from m_current.
    if (m_currentHandle >= 0)
        m_pane->markerDeleteHandle(m_currentHandle);
    m_currentHandle = -1;
    // Kept even when the line is out of range and no arrow is drawn; it does not follow later
    // edits.
    m_current = line;
    if (line <= 0 || line > m_pane->lines())
        return;
    m_currentHandle = m_pane->markerAdd(int(line - 1), kArrow);
    m_pane->ensureLineVisible(int(line - 1));
}

void DebugMarks::setNodeLine(qsizetype line)
{
    if (m_nodeHandle >= 0)
        m_pane->markerDeleteHandle(m_nodeHandle);
    m_nodeHandle = -1;
    m_node = line;
    if (line <= 0 || line > m_pane->lines())
        return;
    m_nodeHandle = m_pane->markerAdd(int(line - 1), kNode);
    m_pane->ensureLineVisible(int(line - 1));
}
