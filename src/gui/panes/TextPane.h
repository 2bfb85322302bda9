// A text pane with the classic text-box model: the whole text as one string with CR LF line
// breaks, SelStart counting characters in front of the caret (a line break counts two), and
// edits applied in place as one undoable step.
#pragma once

#include <vector>

#include "core/text/TextEdit.h"
#include "core/ui/PaneText.h"

#include <Qsci/qsciscintilla.h>

// The editing component keeps the text as UTF-8 with LF breaks; positions inside it are bytes.
// Every position the program sees is converted through the component's line index (line starts
// in bytes and in UTF-16 units), so a conversion costs O(log lines) plus the caret's own line.
class TextPane : public QsciScintilla, public PaneText {
    Q_OBJECT
public:
    // A strip of px below the text, above the horizontal scroll bar, where no text is drawn.
    void reserveBottom(int px) { setViewportMargins(0, 0, 0, px); }
    enum class Wrap { None, Words };
    explicit TextPane(QWidget* parent = nullptr, Wrap wrap = Wrap::None);

    // The whole text, line breaks as CR LF.
    QString text() const override;
    // text() from the UTF-8 form with LF breaks (what textUtf8() gives); runs on any thread.
    static QString crlfFromUtf8(const QByteArray& utf8);
    // The whole text as UTF-8 with LF line breaks, copied straight from the component's buffer.
    QByteArray textUtf8() const override;
    // textUtf8() without the copy: the component's own bytes, valid until the text changes.
    QByteArray utf8View() const;
    // Replaces the whole text (CR LF, LF or lone CR breaks) as one undoable edit, raises
    // changed() even when the text stays the same, and puts the caret at 0. Into an empty pane
    // with no undo history the text goes as its starting point, with no undo step.
    void setText(QString text) override;
    void setTextUtf8(QByteArray utf8) override;
    // The buffer's bytes (a copy, cheap on the UI thread), converted by crlfFromUtf8.
    RawPaneText rawText() const override;
    // The same as a fresh start of the pane's history: the former text is not kept for undo,
    // which for the result window would hold every earlier output in memory.
    // A long text is shown from its start at once (the whole lines within kFillChunk bytes)
    // and the rest follows from the event loop in steps of whole lines, so that the first
    // screen comes early, the window answers meanwhile and no line is ever laid out part by
    // part. Reading or editing the pane,
    // through these members or the keyboard, first completes the fill: nobody ever gets a
    // part of the text for the whole.
    void setTextWithoutUndo(QString text);
    // The same for text that is UTF-8 already (any line breaks).
    void setUtf8WithoutUndo(QByteArray utf8);
    // Whether a long text set without undo is still being filled in.
    bool isFilling() const { return m_fillPos < m_fill.size(); }
    // Completes a pending fill at once.
    void finishFill();
    // How many bytes the start of a fill holds at most.
    static constexpr qsizetype kFillChunk = qsizetype(1) << 17;
    // How much one later step of a fill appends at most, unless one line is longer.
    static constexpr qsizetype kFillStep = qsizetype(4) << 20;
    // What the component holds right now, a fill's missing part left out.
    QByteArray shownUtf8() const;

    qsizetype selStart() const override;
    void setSelStart(qsizetype pos) override;
    // Selects from `from` to `to` (model positions); the caret ends at `to`.
    void select(qsizetype from, qsizetype to);
    qsizetype selectionLength() const;  // in model units
    qsizetype length() const;           // in the CR LF form
    qsizetype utf8Length() const;       // textUtf8().size(), without the copy

    // The caret's line as the editing algorithms need it: `text` is the caret's line, preceded
    // by its CR LF when it is not the first line; `offset` is where text[0] stands in the
    // pane; `caret` is SelStart relative to offset.
    struct CaretContext {
        QString text;
        qsizetype offset = 0;
        qsizetype caret = 0;
    };
    CaretContext caretContext() const;

    // Applies an edit given in CR LF coordinates as one undoable step; raises changed().
    void applyEdit(const TextEdit& edit);

    // When set, Enter (also keypad Enter and Shift+Enter) is consumed and reported through
    // enterPressed() instead of being handled by the pane.
    void setEnterConsumed(bool consumed) { m_enterConsumed = consumed; }

    // The pane font: a Japanese fixed-pitch face, 9 pt.
    static QFont paneFont();
    // Whether anything listens for accessibility events: a screen reader's bridge, or whatever
    // else switched accessibility on.
    static bool accessibilityListening();
    void setFont(const QFont& f);

    // Model position <-> component byte position.
    qsizetype toModel(qsizetype bytePos) const;
    qsizetype toBytes(qsizetype modelPos) const;
    // Byte position <-> UTF-16 offset in the LF form (what assistive technology reads).
    qsizetype toUtf16(qsizetype bytePos) const;
    qsizetype fromUtf16(qsizetype offset) const;
    // The bytes from..to of the buffer as text.
    QString textRange(qsizetype fromByte, qsizetype toByte) const;

    // A message's mark on a line (0-based), shown in the margin with a tooltip. A mark goes
    // when its line is edited; it moves with its line when lines above it come or go.
    enum class Mark { Error, Warning };
    void markLine(qsizetype line, Mark kind, const QString& tooltip);
    void clearMarks();
    QString markTooltip(qsizetype line) const;

    // Edits made through the component's messages by code of ours outside an event: report them.
    void reportEdits() { flushChange(); }

signals:
    // Every change of the text: typing, deleting, pasting, undo and redo, and every command.
    void changed();
    void enterPressed();

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    long sci(unsigned int msg, unsigned long w = 0, long l = 0) const
    {
        return SendScintilla(msg, w, l);
    }
    // Replaces bytes from..to by `bytes` as the smallest edit in one undo action.
    void replaceBytes(qsizetype from, qsizetype to, const QByteArray& bytes, bool forceChanged);
    // setText/setTextUtf8 once the breaks are LF.
    void setWholeText(const QByteArray& utf8);
    void scheduleFill();
    // Appends the next whole lines of a pending fill, at most about kFillStep bytes.
    void fillStep();
    void dropFill();
    void endFill();
    // Completes the fill before the text is read; the text itself does not change by it.
    void ensureFilled() const;
    void flushChange();
    void showMarkTooltip(const QPoint& pos);
    // Moves the component's gap to the caret, so that the first keystroke at a new place does
    // not move half the buffer.
    void moveGapToCaret();

    bool m_enterConsumed = false;
    // A change was announced by the component and not yet reported through changed().
    bool m_changePending = false;
    // Changes that are reported as a whole elsewhere (a fill's parts).
    bool m_quiet = false;
    // The text being filled in (LF, UTF-8) and how much of it is in the component.
    QByteArray m_fill;
    qsizetype m_fillPos = 0;
    bool m_fillScheduled = false;
    bool m_gapMoveScheduled = false;
    // What assistive technology is told once an edit is done, only while it listens.
    struct AccessibleEdit {
        bool inserted;
        qsizetype offset;  // UTF-16
        QString text;
    };
    std::vector<AccessibleEdit> m_accessibleEdits;
    // The last insertion told before it happened, its text still to read: bytes [from, to).
    long m_insertFrom = -1;
    long m_insertTo = -1;
    void readPendingInsert();
    void tellAccessibleEdits();
    QFont m_font;
    // The tooltips of marked lines, by marker handle.
    std::vector<std::pair<int, QString>> m_marks;
};
