// Ctrl+L: a field over the pane's top right corner for a line number; Enter goes there.
#pragma once

#include <QFrame>

class QLineEdit;
class TextPane;

class GoToLine : public QFrame {
    Q_OBJECT
public:
    explicit GoToLine(TextPane* pane);

    void open();
    // Puts the caret on line `line` (counted from 1), clamped to the text, at `column` (from 1,
    // in UTF-16 units; past the line's end: at its end), and scrolls it into view.
    void goTo(qsizetype line, qsizetype column = 1);
    QLineEdit* field() const { return m_field; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TextPane* m_pane;
    QLineEdit* m_field;
};
