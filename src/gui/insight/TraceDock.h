// The dock "トレース": every template rule the last traced run invoked, in order; filtered by
// rule or node path, a row shows its rule and node, and the trace saves as a TSV file.
#pragma once

#include "core/xml/RunTrace.h"

#include <QAbstractTableModel>
#include <QDockWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class TraceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Depth, Kind, Node, Rule, Mode, Line, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void setTrace(std::shared_ptr<const xml::RunTrace> trace);
    // Rows whose rule (match or name) holds ruleText and whose node path holds nodeText; empty
    // texts keep every row.
    void setFilter(const QString& ruleText, const QString& nodeText);
    const xml::RunTrace* trace() const { return m_trace.get(); }
    const xml::TraceRow& rowAt(int row) const;
    // The rule of a row; nullptr for a built-in one.
    const xml::TraceRule* ruleAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    static QString kindText(xml::TraceRow::Kind kind);

private:
    std::shared_ptr<const xml::RunTrace> m_trace;
    std::vector<quint32> m_shown;  // with a filter: the rows kept
    bool m_filtered = false;
};

// What a row's click needs of the window: both panes' lines (1-based).
struct TracePanes {
    std::function<void(qsizetype)> showStylesheetLine;
    std::function<void(qsizetype)> showSourceLine;
    std::function<QObject*()> owner;  // the window the save dialog belongs to
};

class TraceDock : public QDockWidget {
    Q_OBJECT
public:
    explicit TraceDock(TracePanes panes, QWidget* parent = nullptr);

    void setTrace(std::shared_ptr<const xml::RunTrace> trace);
    void applyFilter();
    // Asks for a file and writes the trace there as tab-separated text.
    void saveTsv();

    TraceModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QLineEdit* ruleFilter() const { return m_ruleFilter; }
    QLineEdit* nodeFilter() const { return m_nodeFilter; }
    QLabel* summary() const { return m_summary; }

private:
    void activate(const QModelIndex& index);
    void showCount();

    TracePanes m_panes;
    TraceModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLineEdit* m_ruleFilter = nullptr;
    QLineEdit* m_nodeFilter = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_summary = nullptr;
};
