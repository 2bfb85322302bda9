// A text pane with the classic text-box model: the whole text as one string with CR LF line
// breaks, SelStart counting characters in front of the caret (a line break counts two), and
// edits applied in place as one undoable step.
#pragma once

#include "core/text/TextEdit.h"
#include "core/ui/PaneText.h"

#include <QList>
#include <QPlainTextEdit>
#include <QTextCursor>

// A mark on one line of a pane: its colour says the kind, its tooltip the message.
struct LineMark {
    qsizetype line = 0;  // 1-based
    enum Kind { Error, Warning } kind = Error;
    QString tooltip;
};

class TextPane : public QPlainTextEdit, public PaneText {
    Q_OBJECT
public:
    enum class Wrap { None, Words };
    explicit TextPane(QWidget* parent = nullptr, Wrap wrap = Wrap::None);

    // The whole text, line breaks as CR LF.
    QString text() const override;
    // text() from the document's raw text (QTextDocument::toRawText), which is cheap to take:
    // the conversion may then run on another thread.
    static QString crlfFromRaw(const QString& raw);
    // The whole text as UTF-8 with LF line breaks: what the parser reads, without a detour.
    // Kept between calls while the text stays the same.
    QByteArray textUtf8() const override;
    // Replaces the whole text (CR LF, LF or lone CR breaks) as one undoable edit, raises
    // changed() even when the text stays the same, and puts the caret at 0.
    void setText(QString text) override;
    // The document's raw text, converted by crlfFromRaw.
    RawPaneText rawText() const override;
    // The same as a fresh start of the pane's history: the former text is not kept for undo,
    // which for the result window would hold every earlier output in memory.
    // A long text is shown from its start at once and the rest is filled in over the next
    // turns of the event loop, so the window answers meanwhile. Reading or editing the pane,
    // through these members or the keyboard, first completes the fill: nobody ever gets a
    // part of the text for the whole.
    void setTextWithoutUndo(QString text);
    // Whether a long text set without undo is still being filled in.
    bool isFilling() const { return m_fillPos < m_fill.size(); }
    // Completes a pending fill at once.
    void finishFill();
    // How many characters one step of the fill appends at most.
    static constexpr qsizetype kFillChunk = qsizetype(1) << 17;

    qsizetype selStart() const override;
    void setSelStart(qsizetype pos) override;
    qsizetype length() const;  // in the CR LF form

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

    // Replaces the marks. A mark goes when its line is edited.
    void setLineMarks(const QList<LineMark>& marks);
    void clearLineMarks();
    QList<LineMark> lineMarks() const;

    // Focus, caret at column (1-based, UTF-16 units; past the line's end: at its end) of line
    // (1-based; past the last line: the last line), the line highlighted and scrolled into
    // view.
    void goToLine(qsizetype line, qsizetype column);

    // The pane font: a Japanese fixed-pitch face, 9 pt.
    static QFont paneFont();

signals:
    // Every change of the text: typing, deleting, pasting, undo and redo, and every command.
    void changed();
    void enterPressed();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    int toQtPosition(qsizetype crlfPos) const;
    void replaceRange(int from, int to, const QString& qtText, bool forceChanged);
    // Appends the next part of the pending fill; true when the whole text is in.
    bool fillStep(qsizetype maxChars);
    void scheduleFill();
    void dropFill();
    void endFill();
    // Completes the fill before the text is read; the text itself does not change by it.
    void ensureFilled() const;

    struct PlacedMark {
        QTextCursor at;  // the start of the marked line; follows edits above it
        LineMark::Kind kind;
        QString tooltip;
    };
    void dropEditedMarks(int position, int added);
    void showMarks();

    QList<PlacedMark> m_marks;
    QTextCursor m_jumpLine;  // the line goToLine highlighted; null when none
    bool m_enterConsumed = false;
    bool m_changedEmitted = false;
    // The text being filled in (in the widget's form) and how much of it is in the widget.
    QString m_fill;
    qsizetype m_fillPos = 0;
    bool m_fillScheduled = false;
    bool m_centerBeforeFill = false;
    // textUtf8() of the current text; null when it has to be made anew.
    mutable QByteArray m_utf8;
};
