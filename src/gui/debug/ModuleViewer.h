// A stylesheet module that is not in the XSL pane (an included or imported file), shown
// read-only with the debugger's current line marked.
#pragma once

#include <QWidget>

class DebugMarks;
class TextPane;

class ModuleViewer : public QWidget {
    Q_OBJECT
public:
    explicit ModuleViewer(QWidget* parent = nullptr);
    // Loads the module at url (once per module) and marks line; false when it cannot be read.
    bool show(const QString& url, qsizetype line);
    QString url() const { return m_url; }
    TextPane* pane() const { return m_pane; }
    DebugMarks* marks() const { return m_marks; }

private:
    TextPane* m_pane;
    DebugMarks* m_marks;
    QString m_url;
};
