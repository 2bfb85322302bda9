// The debugger's marks on a pane: breakpoints in a margin of their own (a click there asks for
// a toggle), the arrow on the current instruction's line, the current node's line lit. It shows
// what it is given; the lines of the breakpoints move with the text as it is edited.
#pragma once

#include <QObject>

#include <vector>

class TextPane;

class DebugMarks : public QObject {
    Q_OBJECT
public:
    explicit DebugMarks(TextPane* pane);

    struct Line {
        qsizetype line = 0;  // 1-based
        bool enabled = true;
    };
    void setBreakpoints(const std::vector<Line>& lines);
    // Where the breakpoints set last are now, in the same order (0: its line went).
    std::vector<qsizetype> breakpointLines() const;
    // 0: none. The arrow's line is scrolled into view.
    void setCurrent(qsizetype line);
    void setNodeLine(qsizetype line);
    qsizetype currentLine() const { return m_current; }
    qsizetype nodeLine() const { return m_node; }
    // Whether line (1-based) shows a breakpoint, and whether it is enabled.
    bool hasBreakpoint(qsizetype line, bool* enabled = nullptr) const;

    static constexpr int kMargin = 2;

signals:
    void marginClicked(qsizetype line);

private:
    TextPane* m_pane;
    std::vector<int> m_handles;
    int m_currentHandle = -1;
    int m_nodeHandle = -1;
    qsizetype m_current = 0;
    qsizetype m_node = 0;
};
