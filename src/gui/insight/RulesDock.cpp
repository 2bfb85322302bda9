#include "gui/insight/RulesDock.h"

#include <QFont>
#include "gui/insight/RowTable.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

void RulesModel::setAnswer(insight::RulesAnswer answer)
{
    beginResetModel();
    m_answer = std::move(answer);
    m_rows.clear();
    for (size_t m = 0; m < m_answer.node.modes.size(); ++m) {
        const xml::ModeMatches& mm = m_answer.node.modes[m];
        if (mm.matches.empty())
            m_rows.push_back({int(m), -1});
        for (int r : mm.matches)
            m_rows.push_back({int(m), r});
    }
    endResetModel();
}

const xml::TemplateRule* RulesModel::ruleAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].rule < 0)
        return nullptr;
    return &m_answer.rules[size_t(m_rows[size_t(row)].rule)];
}

int RulesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RulesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RulesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    const xml::ModeMatches& mm = m_answer.node.modes[size_t(row.mode)];
    const xml::TemplateRule* rule = ruleAt(index.row());
    if (role == Qt::FontRole && row.rule >= 0 && row.rule == mm.winner) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Mode:
        return mm.mode.isEmpty() ? QStringLiteral("(既定)") : mm.mode;
    case Verdict:
        return rule ? insight::describeMatch(mm, m_answer.rules, row.rule)
                    : QStringLiteral("組み込みテンプレート");
    case Pattern:
        if (!rule)
            return QString();
        return rule->pattern == rule->match ? rule->pattern
                                            : rule->pattern + QStringLiteral("  (") + rule->match
                + QLatin1Char(')');
    case Priority:
        if (!rule)
            return QString();
        return QString::number(rule->priority)
            + (rule->priorityGiven ? QString() : QStringLiteral(" (既定)"));
    case Precedence:
        return rule ? QVariant(rule->precedence) : QVariant();
    case Line:
        return rule ? QVariant(qlonglong(rule->line)) : QVariant();
    case Module:
        return rule ? rule->module : QString();
    default:
        return {};
    }
}

QVariant RulesModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[] = {"モード", "判定", "パターン", "優先度",
                                        "インポート優先順位", "行", "モジュール"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

RulesDock::RulesDock(RulesPanes panes, QWidget* parent)
    : QDockWidget(QStringLiteral("テンプレートの一致"), parent), m_panes(std::move(panes))
{
    setObjectName(QStringLiteral("dockRules"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    m_heading = new QLabel(body);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_model = new RulesModel(this);
    m_table = insight::newRowTable(m_model, body);
    layout->addWidget(m_heading);
    layout->addWidget(m_table);
    setWidget(body);
    connect(m_table, &QTableView::clicked, this, &RulesDock::activate);
    connect(m_table, &QTableView::activated, this, &RulesDock::activate);
}

void RulesDock::showRulesAtCaret()
{
    const QByteArray xml = m_panes.xmlText();
    const editing::NodeAddress address = editing::nodeAddressAtByte(xml, m_panes.xmlCaret());
    insight::RulesAnswer a = insight::rulesForNode(xml, m_panes.xmlGeneration(), m_panes.xslText(),
                                                   m_panes.xslPath(), address);
    m_contextKept = true;
    if (!a.ok) {
        m_heading->setText(a.error);
    } else {
        QString what = a.node.kind;
        if (!a.node.name.isEmpty())
            what += QLatin1Char(' ') + a.node.name;
        if (a.node.line > 0)
            what += QStringLiteral("（%1行）").arg(a.node.line);
        m_heading->setText(what);
    }
    m_model->setAnswer(std::move(a));
    m_table->resizeColumnsToContents();
}

void RulesDock::panesChanged()
{
    if (!m_contextKept)
        return;
    m_contextKept = false;
    insight::forgetRuleContext();
}

void RulesDock::activate(const QModelIndex& index)
{
    const xml::TemplateRule* rule = m_model->ruleAt(index.row());
    // Rules of other modules have no place in the pane.
    if (rule && rule->module.isEmpty() && rule->line > 0 && m_panes.showXslLine)
        m_panes.showXslLine(rule->line);
}
