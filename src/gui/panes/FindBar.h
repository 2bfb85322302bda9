// Find and replace inside the pane: a bar over its top right corner, never modal.
// Ctrl+F finds, Ctrl+H also replaces, F3 / Shift+F3 find the next / previous match, Escape
// closes the bar.
#pragma once

#include <QFrame>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TextPane;

class FindBar : public QFrame {
    Q_OBJECT
public:
    explicit FindBar(TextPane* pane);

    struct Options {
        bool matchCase = false;
        bool wholeWord = false;
        bool regex = false;
    };
    void setPattern(const QString& pattern, Options options);
    void setReplacement(const QString& text);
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

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // What a field or button of the bar leaves unhandled stops here: it never reaches the pane.
    void keyPressEvent(QKeyEvent* e) override;

private:
    int searchFlags() const;
    // The match in [from, to) (backwards when from > to): its range, or start -1.
    std::pair<long, long> search(long from, long to) const;
    long replaceTarget(const QByteArray& with);
    void place();
    void report(const QString& message);
    // Tab and Shift+Tab go round the bar's own fields and buttons.
    void moveFocus(bool forward);

    TextPane* m_pane;
    QLineEdit* m_find;
    QLineEdit* m_replace;
    QWidget* m_replaceRow;
    QCheckBox* m_case;
    QCheckBox* m_word;
    QCheckBox* m_regex;
    QLabel* m_message;
};
