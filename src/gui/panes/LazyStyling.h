// Keeps highlighting to what is shown. The component styles a document from its start up to
// what is visible; a view in the middle of a long document would first wait for everything
// above it. Before each paint this starts the lexer near the view instead (at a line that
// starts with a tag, where the lexer's state is plain text) and remembers which stretches
// carry styles, so that scrolling back to a skipped one styles it when it comes into view.
#pragma once

#include <QObject>

#include <utility>
#include <vector>

class TextPane;

class LazyStyling : public QObject {
    Q_OBJECT
public:
    explicit LazyStyling(TextPane* pane);

    // A gap this short above the view is styled through rather than skipped.
    static constexpr long kStyleThrough = 256 * 1024;
    // How far back from the view a line starting with a tag is looked for.
    static constexpr long kRestartReach = 64 * 1024;

    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    long endStyled() const;
    void beforePaint();
    // A change at pos: styles behind it are stale.
    void changedAt(long pos);
    void commitRun();
    void add(long from, long to);
    long restartPoint(long pos) const;

    TextPane* m_pane;
    // The stretches known to be styled, sorted and apart; besides them the component's own
    // run from m_runStart up to its end of styling.
    std::vector<std::pair<long, long>> m_styled;
    long m_runStart = 0;
};
