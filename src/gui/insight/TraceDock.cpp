/*
 * Shows the rows of a recorded transformation run in a table, narrows them by two text filters,
 * leads from a row to its lines in the panes and exports the trace. The model shares ownership of
 * a read-only trace and, while a filter is on, holds only a list of row numbers into it, so no row
 * is copied. A new trace first resets the model and then goes through applyFilter, which applies
 * the texts still standing in the edit fields and refreshes the count label. Table row numbers are
 * positions in the view, so drawing and clicking both go through rowAt to reach the trace.
 */
#include "gui/insight/TraceDock.h"

#include "core/io/SafeWrite.h"
#include "core/ui/DialogService.h"

#include <QHBoxLayout>
#include "gui/insight/RowTable.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

void TraceModel::setTrace(std::shared_ptr<const xml::RunTrace> trace)
{
    // The reset brackets the swap because row count and indexes known to the views belong to the
    // old trace. m_shown has to go too, as its numbers point into the old rows. A null trace is
    // accepted and leaves the model empty.
    beginResetModel();
    m_trace = std::move(trace);
    m_shown.clear();
    m_filtered = false;
    endResetModel();
}

void TraceModel::setFilter(const QString& ruleText, const QString& nodeText)
{
    beginResetModel();
    m_shown.clear();
    // Without a trace, or with both texts empty, m_filtered stays false and no list is built;
    // rowAt then uses the table row as the trace row.
    m_filtered = m_trace && (!ruleText.isEmpty() || !nodeText.isEmpty());
    if (m_filtered) {
        const xml::RunTrace& t = *m_trace;
        // Decided once per rule and per node, then per row.
        std::vector<char> ruleOk(t.rules.size(), 1);
        if (!ruleText.isEmpty())
            for (size_t i = 0; i < t.rules.size(); ++i)
                ruleOk[i] = t.rules[i].match.contains(ruleText, Qt::CaseInsensitive)
                    || t.rules[i].name.contains(ruleText, Qt::CaseInsensitive);
        // Stays empty without a node text, so the row loop must test nodeText before it indexes
        // this.
        std::vector<char> nodeOk;
        if (!nodeText.isEmpty()) {
            nodeOk.resize(t.nodes.size());
            for (size_t i = 0; i < t.nodes.size(); ++i)
                nodeOk[i] = t.pathOf(quint32(i)).contains(nodeText, Qt::CaseInsensitive);
        }
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const xml::TraceRow& r = t.rows[i];
            const bool builtIn = r.kind == xml::TraceRow::Kind::BuiltIn;
            // A built-in row has no rule to compare, so any rule text drops it, and builtIn is
            // tested before r.rule is used as an index.
            if (!ruleText.isEmpty() && (builtIn || !ruleOk[r.rule]))
                continue;
            if (!nodeText.isEmpty() && !nodeOk[r.node])
                continue;
            // Rows are visited in ascending order, which keeps the order of the run. If only trace
            // rows 1 and 4 match, m_shown is {1, 4} and table row 1 stands for trace row 4.
            m_shown.push_back(quint32(i));
        }
    }
    endResetModel();
}

// Needs a trace and a row from 0 to rowCount() - 1; neither is checked here. The reference points
// into the trace, so it must not be kept beyond the next setTrace.
const xml::TraceRow& TraceModel::rowAt(int row) const
{
    return m_trace->rows[m_filtered ? m_shown[size_t(row)] : size_t(row)];
}

const xml::TraceRule* TraceModel::ruleAt(int row) const
{
    const xml::TraceRow& r = rowAt(row);
    // A rule number beyond the rule table is treated like a built-in row, so callers have only
    // nullptr to handle.
    if (r.kind == xml::TraceRow::Kind::BuiltIn || r.rule >= m_trace->rules.size())
        return nullptr;
    return &m_trace->rules[r.rule];
}

int TraceModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_trace)
        return 0;
    return int(m_filtered ? m_shown.size() : m_trace->rows.size());
}

int TraceModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TraceModel::kindText(xml::TraceRow::Kind kind)
{
    switch (kind) {
    case xml::TraceRow::Kind::Rule: return QStringLiteral("適用");
    case xml::TraceRow::Kind::BuiltIn: return QStringLiteral("組み込みテンプレート");
    case xml::TraceRow::Kind::CallTemplate: return QStringLiteral("xsl:call-template");
    case xml::TraceRow::Kind::ApplyImports: return QStringLiteral("xsl:apply-imports");
    }
    return QString();
}

QVariant TraceModel::data(const QModelIndex& index, int role) const
{
    // The row check upholds what rowAt requires. Tooltips get the same value as the cell, so a
    // text cut off by a narrow column can still be read.
    if (!index.isValid() || index.row() >= rowCount()
        || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const xml::TraceRow& r = rowAt(index.row());
    const xml::TraceRule* rule = ruleAt(index.row());
    switch (index.column()) {
    case Depth:
        return int(r.depth);
    case Kind:
        return kindText(r.kind);
    case Node:
        return m_trace->pathOf(r.node);
    case Rule: {
        if (!rule)
            return QString();
        // The match pattern comes first and the name stands in only when there is none; a priority
        // is shown only beside a pattern. Match "item", known priority 2 and module "a.xsl" give
        // "item  (優先度 2)  [a.xsl]".
        QString text = rule->match.isEmpty() ? rule->name : rule->match;
        if (rule->priorityKnown && !rule->match.isEmpty())
            text += QStringLiteral("  (優先度 %1)").arg(rule->priority);
        if (!rule->module.isEmpty())
            text += QStringLiteral("  [") + rule->module + u']';
        return text;
    }
    case Mode:
        return r.mode < m_trace->modes.size() ? m_trace->modes[r.mode] : QString();
    case Line:
        return rule ? QVariant(qlonglong(rule->line)) : QVariant();
    default:
        return {};
    }
}

QVariant TraceModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    // The order must follow enum Column, because the section number is the index.
    static const char* const names[] = {"深さ", "種類", "ノード", "テンプレート", "モード", "行"};
    return QString::fromUtf8(names[section]);
}

TraceDock::TraceDock(TracePanes panes, QWidget* parent)
    : QDockWidget(QStringLiteral("トレース"), parent), m_panes(std::move(panes))
{
    setObjectName(QStringLiteral("dockTrace"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QHBoxLayout;
    m_ruleFilter = new QLineEdit(body);
    m_ruleFilter->setPlaceholderText(QStringLiteral("テンプレートで絞り込み"));
    m_nodeFilter = new QLineEdit(body);
    m_nodeFilter->setPlaceholderText(QStringLiteral("ノードのパスで絞り込み"));
    m_save = new QPushButton(QStringLiteral("TSVで保存…"), body);
    m_summary = new QLabel(body);
    bar->addWidget(m_ruleFilter);
    bar->addWidget(m_nodeFilter);
    bar->addWidget(m_save);
    layout->addLayout(bar);
    layout->addWidget(m_summary);
    m_model = new TraceModel(this);
    m_table = insight::newRowTable(m_model, body);
    m_table->setWordWrap(false);
    // A million rows: fixed heights, so that the view never measures them.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    layout->addWidget(m_table);
    setWidget(body);
    // editingFinished comes with Enter or when the field loses focus, so a long trace is not
    // scanned again for every key typed.
    connect(m_ruleFilter, &QLineEdit::editingFinished, this, &TraceDock::applyFilter);
    connect(m_nodeFilter, &QLineEdit::editingFinished, this, &TraceDock::applyFilter);
    connect(m_save, &QPushButton::clicked, this, &TraceDock::saveTsv);
    connect(m_table, &QTableView::clicked, this, &TraceDock::activate);
    connect(m_table, &QTableView::activated, this, &TraceDock::activate);
}

void TraceDock::setTrace(std::shared_ptr<const xml::RunTrace> trace)
{
    m_model->setTrace(std::move(trace));
    applyFilter();
}

void TraceDock::applyFilter()
{
    m_model->setFilter(m_ruleFilter->text().trimmed(), m_nodeFilter->text().trimmed());
    showCount();
}

void TraceDock::showCount()
{
    const xml::RunTrace* t = m_model->trace();
    if (!t) {
        m_summary->clear();
        return;
    }
    QString text = QStringLiteral("%1 行").arg(m_model->rowCount());
    // The first number counts the rows after filtering. The note appears only when recording
    // stopped early: 1500 calls with 1000 rows kept adds it, 1000 with 1000 does not.
    if (t->total > qsizetype(t->rows.size()))
        text += QStringLiteral("（呼び出しは全部で %1 回、最初の %2 回を記録）")
                    .arg(t->total)
                    .arg(t->rows.size());
    m_summary->setText(text);
}

void TraceDock::activate(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const xml::RunTrace* t = m_model->trace();
    const xml::TraceRow& r = m_model->rowAt(index.row());
    // Only a rule with an empty module moves the stylesheet pane. Lines are 1-based, so 0 means
    // that there is none to show.
    if (const xml::TraceRule* rule = m_model->ruleAt(index.row()))
        if (rule->module.isEmpty() && rule->line > 0 && m_panes.showStylesheetLine)
            m_panes.showStylesheetLine(rule->line);
    // Independent of the rule, so a built-in row still leads to its source node.
    const quint32 line = t->nodes[r.node].line;
    if (line > 0 && m_panes.showSourceLine)
        m_panes.showSourceLine(line);
}

void TraceDock::saveTsv()
{
    const xml::RunTrace* t = m_model->trace();
    if (!t)
        return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.owner = m_panes.owner ? m_panes.owner() : this;
    request.filters = {QStringLiteral("タブ区切りテキスト (*.tsv)")};
    request.defaultSuffix = QStringLiteral("tsv");
    request.fileName = QStringLiteral("trace.tsv");
    const FileDialogResult chosen = dialogs().fileDialog(request);
    if (chosen.status != FileDialogResult::Status::Accepted || chosen.files.isEmpty())
        return;
    // The text comes from the trace itself, not from the model, so the filter does not narrow what
    // is saved.
    const recovery::WriteResult w = recovery::safeWrite(chosen.files.front(), t->toTsv());
    if (!w.ok)
        dialogs().information(request.owner, w.description);
}
