// The caret's line:column, the selection's length and the text's encoding declaration, in a
// small label in a strip of its own at the pane's bottom right corner, where it covers no text.
#pragma once

#include <QLabel>

class TextPane;

class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(TextPane* pane);

    // The encoding named by the XML declaration on the first line; "UTF-8" without one.
    static QString declaredEncoding(const QString& firstLine);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    void place();

    TextPane* m_pane;
    QString m_encoding;
    int m_reserved = -1;
};
