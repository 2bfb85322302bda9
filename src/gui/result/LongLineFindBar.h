// A one-line find bar: the text to look for, next and previous, and a note when nothing is
// found. Enter looks for the next, Shift+Enter for the previous, Escape closes the bar.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

class LongLineFindBar : public QWidget {
    Q_OBJECT
public:
    explicit LongLineFindBar(QWidget* parent = nullptr);

    QString needle() const;
    // Shows the bar with the text given (when not empty) selected, and focuses it.
    void open(const QString& preset = {});
    void setNotFound(bool notFound);
    QString note() const;

    QLineEdit* edit() const { return m_edit; }

signals:
    void findRequested(const QString& needle, bool backward);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLineEdit* m_edit = nullptr;
    QLabel* m_note = nullptr;
};
