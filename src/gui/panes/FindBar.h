// Find (and replace) over a text view: a bar over the view's top right corner, never modal.
// Ctrl+F finds, Ctrl+H also replaces (where the text can change), F3 / Shift+F3 find the next /
// previous match, Escape closes the bar. The same bar serves the panes and the result window's
// long-line view; what it searches is a back end of the view's own.
#pragma once

#include "core/text/LongLineText.h"

#include <QFrame>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TextPane;

// The search a find bar drives: the view's text, its selection and how it shows a match.
class SearchBackEnd {
public:
    using Options = text::FindOptions;
    virtual ~SearchBackEnd() = default;

    // The view the bar sits on: its keys open the bar, and it takes the focus back.
    virtual QWidget* view() const = 0;
    // Where the bar goes, in the view's coordinates: it sits at this area's top right.
    virtual QRect area() const = 0;
    // The selection when it lies within one line (what to look for), or nothing.
    virtual QString selectionInLine() const = 0;
    // Selects the next match behind the selection (the previous one in front of it), wrapping
    // at the end; false when there is none.
    virtual bool findNext(const QString& pattern, const Options& options, bool backwards) = 0;
    // Scrolls the selected match out from under the bar (its rectangle in the view).
    virtual void keepClearOf(const QRect& bar) = 0;

    // A text that can change: replacing, and marking every match.
    virtual bool canReplace() const { return false; }
    // Replaces the selection when it is a match.
    virtual void replaceSelected(const QString&, const Options&, const QString&) { }
    // Replaces every match as one undo step; the number replaced.
    virtual qsizetype replaceAll(const QString&, const Options&, const QString&) { return 0; }
    // Marks every match; the number found.
    virtual qsizetype markAll(const QString&, const Options&) { return 0; }
};

class FindBar : public QFrame {
    Q_OBJECT
public:
    using Options = SearchBackEnd::Options;

    // A bar over searcher's view (its parent).
    explicit FindBar(std::unique_ptr<SearchBackEnd> searcher);
    // A bar over a pane, searching its text.
    explicit FindBar(TextPane* pane);
    ~FindBar() override;

    void setPattern(const QString& pattern, Options options);
    void setReplacement(const QString& text);
    // Shows the bar (with the replace row when asked and the text can change), the selection
    // within a line as what to look for, and focuses the find field.
    void open(bool withReplace);

    // Selects the next (or previous) match from the selection on, wrapping at the end.
    bool findNext(bool backwards = false);
    // Replaces the selected match and finds the next one.
    bool replaceNext();
    // Replaces every match as one undo step; the number replaced.
    qsizetype replaceAll();
    // Marks every match; the number found.
    qsizetype findAll();

    QLineEdit* findField() const { return m_find; }
    QLineEdit* replaceField() const { return m_replace; }
    // The bar's note ("見つかりません", a count), empty when there is none.
    QString message() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // What a field or button of the bar leaves unhandled stops here: it never reaches the view.
    void keyPressEvent(QKeyEvent* e) override;

private:
    Options options() const;
    void place();
    void dismiss();
    void report(const QString& message);
    // Tab and Shift+Tab go round the bar's own fields and buttons.
    void moveFocus(bool forward);

    std::unique_ptr<SearchBackEnd> m_searcher;
    QWidget* m_view;
    QLineEdit* m_find;
    QLineEdit* m_replace;
    QWidget* m_replaceRow;
    QCheckBox* m_case;
    QCheckBox* m_word;
    QCheckBox* m_regex;
    QLabel* m_message;
};
