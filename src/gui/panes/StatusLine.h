// The caret's line:column, the selection's length and the text's encoding declaration, in a
// small label in a strip of its own at the pane's bottom right corner, where it covers no text.
// A note of the window's (such as a failing recovery snapshot) goes in front of them.
#pragma once

#include <QLabel>

class TextPane;

class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(TextPane* pane);

    // The encoding named by the XML declaration on the first line; "UTF-8" without one.
    static QString declaredEncoding(const QString& firstLine);

    // Shows note in front of the position until another note replaces it (empty: none), or
    // for the time given when it is only news.
    void setNote(const QString& note, int forMs = 0);
    QString note() const { return m_note; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    void place();

    TextPane* m_pane;
    QString m_encoding;
    QString m_note;
    quint64 m_noteSerial = 0;
    int m_reserved = -1;
};
