// The dock "テンプレートの一致": the template rules of every mode that match the XML pane's
// node at the caret, and which one wins.
#pragma once

#include "core/insight/RulesForNode.h"
#include "core/text/NodeAddress.h"

#include <QAbstractTableModel>
#include <QDockWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

// What the dock needs of the window: the two panes' texts, the XML caret, a way to show a line
// of the stylesheet and one to show a line of another file (a module, an entity, a DTD).
struct RulesPanes {
    std::function<QByteArray()> xmlText;       // UTF-8, LF breaks
    // The same bytes without a copy, valid until the text changes; none: xmlText's.
    std::function<QByteArray()> xmlView;
    std::function<qsizetype()> xmlCaret;       // the caret's byte offset in xmlText
    std::function<quint64()> xmlGeneration;    // the name of that text for the kept document
    std::function<QString()> xmlPath;          // the XML file's, for its entities and DTD
    std::function<QByteArray()> xslText;
    std::function<QString()> xslPath;
    std::function<void(qsizetype line)> showXslLine;
    // Read-only; false when the file cannot be read.
    std::function<bool(const QString& file, qsizetype line)> showFileLine;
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
    // The nodes the caret's place stands for (a reference's content, an element and the
    // attributes its DTD adds): shown when there is more than one.
    QComboBox* nodeChoice() const { return m_choice; }
    // Shows the file the node comes from (an external entity, an external DTD).
    QPushButton* originButton() const { return m_openOrigin; }

    // How the heading names where a node comes from, after its kind and name.
    static QString describeOrigin(const xml::NodeOrigin& origin, qsizetype paneLine);

private:
    void ask(int choice);
    void showAnswer(insight::RulesAnswer a);
    void activate(const QModelIndex& index);
    void openOrigin();

    RulesPanes m_panes;
    RulesModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_heading = nullptr;
    QComboBox* m_choice = nullptr;
    QPushButton* m_openOrigin = nullptr;
    bool m_contextKept = false;
    // The place last asked for, for another of its nodes.
    editing::NodeAddress m_address;
    // Marks over the XML text of one generation: a caret far into a big text is read from the
    // nearest one.
    editing::CaretIndex m_carets;
    quint64 m_caretsGeneration = 0;
};
