// A read-only view of a result with very long lines. It lays out only what is on the screen:
// the panes' font puts Latin and Japanese on one grid, so a column is an x position, and the
// column index of each line finds the characters of the visible columns. Reading needs are
// served here (scrolling, caret and selection, copy, find, go to line); any edit is asked for
// through editRequested(), for the window to move the text into an editor.
#pragma once

#include "core/text/LongLineText.h"

#include <QAbstractScrollArea>

#include <functional>
#include <memory>

class QMenu;

class FindBar;
class QAction;
class QLabel;
class QKeyEvent;

class LongLineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LongLineView(QWidget* parent = nullptr);
    ~LongLineView() override;

    // Shows text from its start, the caret at 0; status says why this view is shown. The
    // start is on the screen at once while the whole text is indexed on a thread of its own;
    // whatever needs the whole (reading it, the caret, find, a key, a click) waits for that.
    void setUtf8(QByteArray utf8, const QString& status);
    void setText(const QString& text, const QString& status) { setUtf8(text.toUtf8(), status); }
    void clear();
    // Whether the whole text is still being indexed; finishIndexing waits for it.
    bool isIndexing() const { return m_indexer != nullptr; }
    void finishIndexing();
    // The whole text as the panes hold it (CR LF between lines).
    QString text() const;
    // The same as UTF-8 with the text's own line breaks.
    QByteArray utf8() const;
    const text::LongLineText& document() const
    {
        ensureIndexed();
        return *m_doc;
    }
    QString statusText() const;

    text::TextPos caret() const { return m_caret; }
    text::TextPos anchor() const { return m_anchor; }
    void setCaret(text::TextPos p, bool keepAnchor = false);
    // The caret in the panes' model: UTF-16 units in front of it, CR LF counting two.
    qsizetype caretSelStart() const;
    void setSelStart(qsizetype pos);

    bool hasSelection() const { return m_caret != m_anchor; }
    QString selectedText() const;
    void selectAll();
    void copy() const;

    // Selects the next (previous) match behind (in front of) the selection, wrapping around;
    // false when there is none.
    bool find(const QString& needle, const text::FindOptions& options, bool backward);
    // The find bar, the panes' one, searching this text.
    void openFind();
    // 1-based line and character.
    void goToLine(qsizetype line, qsizetype ch);
    void askGoToLine();
    // Another feature's entries at the end of the context menu; selStart: where the menu was
    // asked for (the mouse, or the caret from the keyboard), as caretSelStart counts.
    std::function<void(QMenu* menu, qsizetype selStart)> extendMenu;

    // Where a stretch of one line is drawn, in the viewport's coordinates, and the place
    // nearest to a point there.
    QRect rectOf(text::TextPos from, text::TextPos to) const;
    text::TextPos placeAt(const QPoint& point) const { return hit(point); }
    qsizetype firstLine() const;
    qsizetype firstColumn() const;
    // Bytes the view holds for its text: the UTF-8 and the indexes.
    qsizetype memoryBytes() const { return document().memoryBytes(); }

    FindBar* findBar() const { return m_find; }
    QAction* editAction() const { return m_editAction; }

signals:
    // An edit was asked for; key is the key that asked (to be replayed in the editor), null
    // for the menu's entry.
    void editRequested(QKeyEvent* key);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Indexer;
    class Search;
    void ensureIndexed() const
    {
        if (m_indexer)
            const_cast<LongLineView*>(this)->finishIndexing();
    }
    qsizetype visibleRows() const;
    qsizetype visibleColumns() const;
    qsizetype columnOf(text::TextPos p) const;
    text::TextPos hit(const QPoint& pt) const;
    // The next place in the line (or the next line's start) that is not inside a character
    // and its combining marks; prev likewise.
    text::TextPos nextPlace(text::TextPos p) const;
    text::TextPos prevPlace(text::TextPos p) const;
    // The place in line l nearest to column col (fractional: where the mouse or the caret's
    // column is).
    text::TextPos placeAtColumn(qsizetype l, double col) const;
    void ensureVisible(text::TextPos p);
    // Scrolls a found match out from under the find bar.
    void keepClearOfFindBar(text::TextPos start, text::TextPos end);
    void updateScrollBars();
    void layoutBars();
    void drawLine(QPainter& p, qsizetype l, int y, qsizetype col0, qsizetype cols) const;

    // The whole text, or its start while m_indexer indexes the whole.
    std::unique_ptr<text::LongLineText> m_doc;
    std::unique_ptr<Indexer> m_indexer;
    quint64 m_indexSerial = 0;
    text::TextPos m_caret;
    text::TextPos m_anchor;
    qsizetype m_wantColumn = -1;  // kept over Up and Down
    qsizetype m_hScale = 1;       // columns per horizontal scroll bar unit
    double m_cw = 8;
    int m_lh = 16;
    int m_ascent = 12;
    QLabel* m_status = nullptr;
    FindBar* m_find = nullptr;
    QAction* m_editAction = nullptr;
};
