/*
 * Shows which template rules match an XML node, mode by mode, and lets the user jump to them.
 * showRulesAtCaret turns the caret into a node address, ask sends it with the current texts to
 * rulesForNode, and showAnswer fills the heading, the node list and the model. Choosing another
 * node repeats only the asking, with the stored address. The model takes over the whole answer,
 * and the later jumps read their targets from it. The window must call panesChanged after an edit
 * so that what was kept for the old text is dropped.
 */
#include "gui/insight/RulesDock.h"

#include <QFont>
#include "gui/insight/RowTable.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

void RulesModel::setAnswer(insight::RulesAnswer answer)
{
    beginResetModel();
    m_answer = std::move(answer);
    m_rows.clear();
    // Flattens modes and matches into rows of two indexes. With matches {4, 1} in mode 0 and none
    // in mode 1 the rows are {0, 4}, {0, 1}, {1, -1}. The indexes point into m_answer, so both
    // have to be replaced within the same reset.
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
    // An out-of-range row and a built-in row both give nullptr. Any other pointer leads into
    // m_answer and holds only until the next setAnswer.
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
    // The test for row.rule >= 0 keeps a built-in row, whose rule is -1, from turning bold should
    // winner be -1 too.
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
        // The full match is added when the pattern is only part of it: pattern "a" of match "a|b"
        // shows as "a  (a|b)".
        return rule->pattern == rule->match ? rule->pattern
                                            : rule->pattern + QStringLiteral("  (") + rule->match
                + QLatin1Char(')');
    case Priority:
        if (!rule)
            return QString();
        // The suffix marks a priority that the rule did not state itself.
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
    // The order must follow the Column enum, which indexes this array.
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
    auto* top = new QHBoxLayout;
    m_heading = new QLabel(body);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_choice = new QComboBox(body);
    m_choice->setObjectName(QStringLiteral("cboRulesNode"));
    m_choice->setAccessibleName(QStringLiteral("ノード"));
    m_choice->hide();
    m_openOrigin = new QPushButton(QStringLiteral("ファイルを表示"), body);
    m_openOrigin->setObjectName(QStringLiteral("btnRulesOrigin"));
    m_openOrigin->hide();
    top->addWidget(m_heading, 1);
    top->addWidget(m_choice);
    top->addWidget(m_openOrigin);
    m_model = new RulesModel(this);
    m_table = insight::newRowTable(m_model, body);
    layout->addLayout(top);
    layout->addWidget(m_table);
    setWidget(body);
    connect(m_table, &QTableView::clicked, this, &RulesDock::activate);
    connect(m_table, &QTableView::activated, this, &RulesDock::activate);
    // activated comes from the user's choice only, not from setCurrentIndex, so showAnswer can
    // refill the box without asking again.
    connect(m_choice, &QComboBox::activated, this, [this](int i) { ask(i); });
    connect(m_openOrigin, &QPushButton::clicked, this, &RulesDock::openOrigin);
}

QString RulesDock::describeOrigin(const xml::NodeOrigin& origin, qsizetype paneLine)
{
    const QString file = QFileInfo(origin.file).fileName();
    switch (origin.kind) {
    case xml::NodeOrigin::Kind::Pane:
        // An empty result makes showAnswer leave out the brackets after the node's name.
        return paneLine > 0 ? QStringLiteral("%1行").arg(paneLine) : QString();
    case xml::NodeOrigin::Kind::Entity:
        if (origin.file.isEmpty())
            return QStringLiteral("内部エンティティ %1").arg(origin.entity);
        return origin.line > 0 ? QStringLiteral("外部エンティティ %1 の %2 行目").arg(file).arg(origin.line)
                               : QStringLiteral("外部エンティティ %1").arg(file);
    case xml::NodeOrigin::Kind::DtdDefault: {
        QString where = QStringLiteral("DTD の既定値");
        if (!origin.file.isEmpty())
            where += QStringLiteral("、%1").arg(file);
        if (origin.line > 0)
            where += origin.file.isEmpty() ? QStringLiteral("、%1行").arg(origin.line)
                                           : QStringLiteral(" の %1 行目").arg(origin.line);
        return where;
    }
    }
    return QString();
}

void RulesDock::showRulesAtCaret()
{
    const QByteArray xml = m_panes.xmlView ? m_panes.xmlView() : m_panes.xmlText();  // a view
    const quint64 generation = m_panes.xmlGeneration();
    const qsizetype caret = m_panes.xmlCaret();
    // Generation 0 is never used as a key for the caret index, whose own generation also starts at
    // 0; the address is then worked out from the text directly.
    if (generation == 0) {
        m_address = editing::nodeAddressAtByte(xml, caret);
    } else {
        // The index is built once per generation and reused while the caret moves. The size
        // comparison also rebuilds it if the text's length differs under the same generation.
        if (generation != m_caretsGeneration || m_carets.textSize() != xml.size()) {
            m_carets = editing::CaretIndex::build(xml);
            m_caretsGeneration = generation;
        }
        m_address = m_carets.addressAt(xml, caret);
    }
    // -1 means that no node was picked from the list; the box passes its index instead.
    ask(-1);
}

void RulesDock::ask(int choice)
{
    // The worker reads the text only when it has no document for this generation, and this
    // thread waits for the answer meanwhile: the view stays valid all along.
    const QByteArray xml = m_panes.xmlView ? m_panes.xmlView() : m_panes.xmlText();
    // Uses the address stored by the last showRulesAtCaret, not the present caret, so a choice
    // from the list stays with the same place even if the caret has moved.
    showAnswer(insight::rulesForNode(xml, m_panes.xmlGeneration(), m_panes.xslText(),
                                     m_panes.xslPath(), m_address, choice,
                                     m_panes.xmlPath ? m_panes.xmlPath() : QString()));
}

void RulesDock::showAnswer(insight::RulesAnswer a)
{
    // Set for a failed answer as well, so the next change of a pane clears the context in either
    // case.
    m_contextKept = true;
    if (!a.ok) {
        m_heading->setText(a.error);
    } else {
        QString what = a.node.kind;
        if (!a.node.name.isEmpty())
            what += QLatin1Char(' ') + a.node.name;
        const QString origin = describeOrigin(a.origin, a.node.line);
        if (!origin.isEmpty())
            what += QStringLiteral("（%1）").arg(origin);
        m_heading->setText(what);
    }
    m_choice->clear();
    for (const insight::NodeChoice& c : a.choices) {
        // Nodes from the pane get no suffix; the others name their entity or DTD, which tells
        // apart entries with equal labels.
        const QString origin = c.origin.kind == xml::NodeOrigin::Kind::Pane
            ? QString()
            : QStringLiteral("（%1）").arg(describeOrigin(c.origin, 0));
        m_choice->addItem(c.label + origin);
    }
    m_choice->setCurrentIndex(a.ok ? a.chosen : -1);
    m_choice->setVisible(a.ok && a.choices.size() > 1);
    m_openOrigin->setVisible(a.ok && !a.origin.file.isEmpty());
    // The answer is moved away here, so the widgets that read it have to be filled first.
    m_model->setAnswer(std::move(a));
    m_table->resizeColumnsToContents();
}

void RulesDock::panesChanged()
{
    m_choice->hide();  // its place is of the text before
    // Only the first change after an answer has something to forget; further edits return here
    // until the next question.
    if (!m_contextKept)
        return;
    m_contextKept = false;
    insight::forgetRuleContext();
}

void RulesDock::openOrigin()
{
    const xml::NodeOrigin& origin = m_model->answer().origin;
    if (origin.file.isEmpty() || !m_panes.showFileLine)
        return;
    // An unknown line, 0, becomes 1, so the file opens at its top.
    if (!m_panes.showFileLine(origin.file, std::max<qsizetype>(origin.line, 1)))
        m_heading->setText(QStringLiteral("%1 を読めません。").arg(origin.file));
}

void RulesDock::activate(const QModelIndex& index)
{
    // Built-in rows have no rule, and a rule without a line has nowhere to go; both clicks do
    // nothing.
    const xml::TemplateRule* rule = m_model->ruleAt(index.row());
    if (!rule || rule->line <= 0)
        return;
    // An empty module means the stylesheet in the pane; otherwise the module is the file to open.
    // A file that cannot be read is reported in the heading, in place of the node's description.
    if (rule->module.isEmpty()) {
        if (m_panes.showXslLine)
            m_panes.showXslLine(rule->line);
    } else if (m_panes.showFileLine && !m_panes.showFileLine(rule->module, rule->line)) {
        m_heading->setText(QStringLiteral("%1 を読めません。").arg(rule->module));
    }
}
