// Highlights what belongs to the bracket or tag name at the caret: the other bracket, or the
// start or end tag of the same element. Only a bounded stretch around the caret is read, so a
// caret move costs the same in a document of any size; a partner farther away is not shown.
#pragma once

#include <QObject>

class TextPane;

class MatchHighlight : public QObject {
    Q_OBJECT
public:
    explicit MatchHighlight(TextPane* pane);

    // How far from the caret a partner is looked for, in bytes each way.
    static constexpr long kReach = 256 * 1024;

    // The byte ranges highlighted now (from, to); empty when nothing matches.
    struct Range {
        long from = -1;
        long to = -1;
    };
    std::pair<Range, Range> highlighted() const { return {m_first, m_second}; }

    // Looks at the caret again; runs on every caret move and change.
    void refresh();

private:
    void show(Range a, Range b);

    TextPane* m_pane;
    Range m_first;
    Range m_second;
};
