// The dock "テンプレートの一致": the template rules of every mode that match the XML pane's
// node at the caret, and which one wins.
#pragma once

#include "core/insight/RulesForNode.h"

#include <QAbstractTableModel>
#include <QDockWidget>

#include <functional>

class QLabel;
class QTableView;

// What the dock needs of the window: the two panes' texts, the XML caret, and a way to show a
// line of the stylesheet.
struct RulesPanes {
    std::function<QByteArray()> xmlText;       // UTF-8, LF breaks
    std::function<qsizetype()> xmlCaret;       // the caret's byte offset in xmlText
    std::function<quint64()> xmlGeneration;    // the name of that text for the kept document
    std::function<QByteArray()> xslText;
    std::function<QString()> xslPath;
    std::function<void(qsizetype line)> showXslLine;
};

// One row per matching rule and mode, best first; a mode no rule takes has one row for the
// built-in rule.
class RulesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Mode, Verdict, Pattern, Priority, Precedence, Line, Module, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void setAnswer(insight::RulesAnswer answer);
    const insight::RulesAnswer& answer() const { return m_answer; }
    // The rule a row shows; nullptr for a built-in row.
    const xml::TemplateRule* ruleAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    struct Row {
        int mode = 0;
        int rule = -1;  // -1: the built-in rule
    };
    insight::RulesAnswer m_answer;
    std::vector<Row> m_rows;
};

class RulesDock : public QDockWidget {
    Q_OBJECT
public:
    explicit RulesDock(RulesPanes panes, QWidget* parent = nullptr);

    // Asks for the node at the XML pane's caret and shows the answer.
    void showRulesAtCaret();
    // A pane changed: the kept stylesheet and context no longer answer for it.
    void panesChanged();

    RulesModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QLabel* heading() const { return m_heading; }

private:
    void activate(const QModelIndex& index);

    RulesPanes m_panes;
    RulesModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_heading = nullptr;
    bool m_contextKept = false;
};
