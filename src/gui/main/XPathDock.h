// The dock "XPath": an expression tried on the XML pane's text, its result as a list.
#pragma once

#include "core/transform/TransformRunner.h"

#include <QDockWidget>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QTableWidget;

class XPathDock : public QDockWidget {
    Q_OBJECT
public:
    enum Column { Kind, Name, Line, Value };
    static constexpr int kHistorySize = 50;

    // document: the XML pane's text; generation: the name of that text for the worker's kept
    // document (see transform::newSourceGeneration); wait: the progress box of the dialog layer.
    XPathDock(std::function<QByteArray()> document, std::function<quint64()> generation,
              transform::ProgressWait wait, QWidget* parent = nullptr);

    // The XML text's file, whose folder its external entities resolve against.
    void setDocumentPath(std::function<QString()> path) { m_path = std::move(path); }

    // Evaluates the line's expression and shows the result (Enter in the line).
    void evaluate();

    QLineEdit* expression() const { return m_expression; }
    QLineEdit* defaultPrefix() const { return m_prefix; }
    QLabel* namespaces() const { return m_namespaces; }
    QLabel* result() const { return m_result; }
    QTableWidget* nodes() const { return m_nodes; }
    QStringList history() const { return m_history; }

signals:
    // A node was double-clicked: its line (1-based) in the XML pane.
    void lineActivated(qsizetype line);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void showResult(const xml::XPathResult& r);
    void addToHistory(const QString& expression);

    std::function<QByteArray()> m_document;
    std::function<quint64()> m_generation;
    std::function<QString()> m_path;
    transform::ProgressWait m_wait;
    QLineEdit* m_expression = nullptr;
    QLineEdit* m_prefix = nullptr;
    QLabel* m_namespaces = nullptr;
    QLabel* m_result = nullptr;
    QTableWidget* m_nodes = nullptr;
    QStringList m_history;      // newest last
    qsizetype m_historyAt = 0;  // Up/Down position; m_history.size() is the line being written
    QString m_draft;            // what was typed before Up
    bool m_busy = false;
};
