/*
 * Shows the stylesheet's parameters in a table and turns the ticked rows into the parameter list
 * of a run. An edit restarts a delay, after which the declarations are read in the background and
 * the table is rebuilt from them. What the user entered lives in m_session by parameter name,
 * across rebuilds, and in the settings under the stylesheet's path. While m_filling is set,
 * changes to the table come from the rebuild and are not remembered.
 */
#include "gui/main/ParameterDock.h"

#include "core/transform/Parameters.h"
#include "core/transform/TransformRunner.h"
#include "core/ui/Settings.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// These captions are also data: the kind is stored in the settings under them and recognised by
// comparing with kXPath. With another text for kXPath, entries stored earlier would be read back
// as strings.
const QString kString = QStringLiteral("文字列");
const QString kXPath = QStringLiteral("XPath");

// Settings keys may not hold every character of a path.
QString settingsKey(const QString& path)
{
    // The slashes of a path would split a settings key into groups, and the URL form of Base64 has
    // none: "a/b" becomes "parameters/YS9i".
    return QStringLiteral("parameters/")
        + QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

}  // namespace

ParameterDock::ParameterDock(std::function<QByteArray()> stylesheet, std::function<QString()> path,
                             QWidget* parent)
    : QDockWidget(QStringLiteral("パラメータ"), parent),
      m_stylesheet(std::move(stylesheet)),
      m_path(std::move(path))
{
    setObjectName(QStringLiteral("dockParameters"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    m_table = new QTableWidget(0, 5, body);
    m_table->setObjectName(QStringLiteral("tblParameters"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("名前"), QStringLiteral("既定値"),
                                        QStringLiteral("値"), QStringLiteral("種類"),
                                        QStringLiteral("使う")});
    m_table->verticalHeader()->hide();
    // All five columns in the dock's width: the texts share what the kind and the tick leave.
    QHeaderView* header = m_table->horizontalHeader();
    header->setMinimumSectionSize(24);
    for (Column c : {Name, Default, Value})
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    for (Column c : {Kind, Use})
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setTextElideMode(Qt::ElideRight);
    m_filter = new QLineEdit(body);
    m_filter->setObjectName(QStringLiteral("txtParameterFilter"));
    m_filter->setPlaceholderText(QStringLiteral("名前で絞り込み"));
    m_filter->setAccessibleName(QStringLiteral("パラメータの絞り込み"));
    m_filter->setClearButtonEnabled(true);
    connect(m_filter, &QLineEdit::textChanged, this, &ParameterDock::applyFilter);
    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("lblParameterStatus"));
    m_status->setWordWrap(true);
    m_clear = new QPushButton(QStringLiteral("すべて解除"), body);
    m_clear->setObjectName(QStringLiteral("cmdClearParameters"));
    layout->addWidget(m_filter);
    layout->addWidget(m_table);
    layout->addWidget(m_status);
    layout->addWidget(m_clear, 0, Qt::AlignRight);
    setWidget(body);

    m_delay = new QTimer(this);
    // Single shot and restarted by each edit, so a burst of typing leads to one read after the
    // last change.
    m_delay->setSingleShot(true);
    m_delay->setInterval(kRefreshDelayMs);
    connect(m_delay, &QTimer::timeout, this, &ParameterDock::refresh);
    m_watcher = new QFutureWatcher<transform::ParamList>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this] {
        // Cleared first, or the refresh() at the end of this handler would only queue itself
        // again.
        m_reading = false;
        const QFuture<transform::ParamList> f = m_watcher->future();
        // A future that ended without a result must not be asked for one; it counts as unreadable,
        // like an empty answer.
        const transform::ParamList list = f.resultCount() > 0 ? f.result() : std::nullopt;
        if (list) {
            m_status->clear();
            showList(*list);
        } else {
            // The old table stays, with its values and ticks, while the stylesheet is broken in
            // the middle of an edit.
            m_status->setText(QStringLiteral("XSLが読み込めないため、前回の一覧のままです。"));
        }
        // However many refreshes were asked for during the read, one follows it, with the text as
        // it is then.
        if (std::exchange(m_again, false))
            refresh();
    });
    connect(m_clear, &QPushButton::clicked, this, &ParameterDock::clearChecks);
    // Runs for changes by the user and by setRow() or clearChecks() alike. Emptying a value leaves
    // its tick alone, so an empty value can still be passed.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // A value typed is a value meant: it is passed from now on.
        if (!m_filling && item->column() == Value && !item->text().isEmpty())
            if (QTableWidgetItem* use = m_table->item(item->row(), Use);
                use && use->checkState() != Qt::Checked) {
                use->setCheckState(Qt::Checked);  // remembers, through this same signal
                return;
            }
        remember();
    });
}

void ParameterDock::stylesheetChanged()
{
    m_delay->start();
}

bool ParameterDock::isRefreshing() const
{
    return m_delay->isActive() || m_reading || m_again;
}

void ParameterDock::refresh()
{
    // A direct call makes the waiting one needless, since the text is read here anyway.
    m_delay->stop();
    if (m_reading) {
        // Only one read runs at a time. The flag makes the finished handler start another, as the
        // one under way works on an older text.
        m_again = true;
        return;
    }
    m_reading = true;
    m_watcher->setFuture(transform::readStylesheetParams(m_stylesheet(), m_path(), true));
}

// Collects a row's state from its cells; a cell that is missing leaves the default of its field.
ParameterDock::Entry ParameterDock::entryAt(int row) const
{
    Entry e;
    if (const QTableWidgetItem* v = m_table->item(row, Value))
        e.value = v->text();
    if (const auto* kind = qobject_cast<QComboBox*>(m_table->cellWidget(row, Kind)))
        e.xpath = kind->currentText() == kXPath;
    if (const QTableWidgetItem* use = m_table->item(row, Use))
        e.used = use->checkState() == Qt::Checked;
    return e;
}

QHash<QString, ParameterDock::Entry> ParameterDock::remembered(const QString& path) const
{
    QHash<QString, Entry> out;
    if (path.isEmpty())
        return out;
    QSettings settings = appSettings();
    const QVariantMap map = settings.value(settingsKey(path)).toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // An entry is stored as value, kind and tick, for example "5", "XPath", "1". One that does
        // not have exactly three parts is skipped.
        const QStringList v = it.value().toStringList();
        if (v.size() == 3)
            out.insert(it.key(), Entry {v[0], v[1] == kXPath, v[2] == QLatin1String("1")});
    }
    return out;
}

// Copies the whole table into the session and, if the stylesheet has a path, into the settings.
// The stored map holds only the rows now in the table, while m_session also keeps parameters that
// have left it.
void ParameterDock::remember()
{
    if (m_filling)
        return;
    QVariantMap map;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString name = m_table->item(row, Name)->text();
        const Entry e = entryAt(row);
        m_session.insert(name, e);
        map.insert(name,
                   QStringList {e.value, e.xpath ? kXPath : kString,
                                e.used ? QStringLiteral("1") : QStringLiteral("0")});
    }
    // A stylesheet without a path has no key to be stored under; its values live in the session
    // alone.
    if (m_shownPath.isEmpty())
        return;
    // Written under the path the table was built for, which may differ from the current m_path()
    // until the next list arrives.
    QSettings settings = appSettings();
    settings.setValue(settingsKey(m_shownPath), map);
}

void ParameterDock::showList(const std::vector<xml::ParamDeclaration>& params)
{
    const QString path = m_path();
    // Saves the rows before they are thrown away. A parameter that disappears during an edit and
    // comes back later finds its value again.
    for (int row = 0; row < m_table->rowCount(); ++row)
        m_session.insert(m_table->item(row, Name)->text(), entryAt(row));
    if (path != m_shownPath) {
        // Another file: its own values, not the former file's; but a stylesheet that got its
        // first name (saved) keeps what was set while it had none.
        QHash<QString, Entry> own = remembered(path);
        // From no path to "/a.xsl" with nothing stored, the session stays; if something is stored
        // there, that wins. From "/a.xsl" to "/b.xsl" the session is always replaced, even by an
        // empty one.
        if (!m_shownPath.isEmpty() || !own.isEmpty())
            m_session = std::move(own);
        m_shownPath = path;
    }
    // Filling the cells emits itemChanged. Without the flag remember() would run on a half-built
    // table and reach for name items that are not there yet.
    m_filling = true;
    // Going through zero rows discards the old items and combo boxes, so each row starts afresh.
    m_table->setRowCount(0);
    m_table->setRowCount(int(params.size()));
    for (int row = 0; row < int(params.size()); ++row) {
        const xml::ParamDeclaration& p = params[size_t(row)];
        // A name not seen before gets a default Entry.
        const Entry e = m_session.value(p.name);
        auto* name = new QTableWidgetItem(p.name);
        // No editable flag: the name comes from the stylesheet and is the key of the row's values.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (!p.module.isEmpty())
            name->setToolTip(QStringLiteral("%1 (%2)").arg(p.name, p.module));
        auto* def = new QTableWidgetItem(p.defaultText);
        def->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        def->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        def->setToolTip(p.module.isEmpty() ? p.defaultText
                                           : QStringLiteral("%1\n(%2)").arg(p.defaultText, p.module));
        auto* use = new QTableWidgetItem();
        use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        use->setCheckState(e.used ? Qt::Checked : Qt::Unchecked);
        m_table->setItem(row, Name, name);
        m_table->setItem(row, Default, def);
        m_table->setItem(row, Value, new QTableWidgetItem(e.value));
        m_table->setItem(row, Use, use);
        auto* kind = new QComboBox(m_table);
        kind->addItems({kString, kXPath});
        // Index 0 is the string and 1 is XPath, the order in which they were added; setRow()
        // relies on it too. Set before the signal is connected, so it stores nothing.
        kind->setCurrentIndex(e.xpath ? 1 : 0);
        connect(kind, &QComboBox::currentIndexChanged, this, [this] { remember(); });
        m_table->setCellWidget(row, Kind, kind);
    }
    m_filling = false;
    // The new rows start out visible, so a filter still typed in has to be applied again.
    applyFilter();
    // Kept under the file's name at once: a name given by saving keeps the values.
    remember();
}

void ParameterDock::applyFilter()
{
    // Blanks around the filter text are ignored, and blanks alone show every row. Hiding changes
    // only the view: a hidden row that is ticked is still passed to the run.
    const QString part = m_filter->text().trimmed();
    for (int row = 0; row < m_table->rowCount(); ++row)
        m_table->setRowHidden(
            row, !part.isEmpty()
                     && !m_table->item(row, Name)->text().contains(part, Qt::CaseInsensitive));
}

int ParameterDock::rowOf(const QString& name) const
{
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (m_table->item(row, Name)->text() == name)
            return row;
    // Callers must check for -1, which means that the current list has no such parameter.
    return -1;
}

void ParameterDock::setRow(const QString& name, const QString& value, bool xpath, bool used)
{
    const int row = rowOf(name);
    if (row < 0)
        return;
    // The order matters: setting a value that is not empty ticks the row through itemChanged. With
    // value "5" and used false, the row is ticked here and unticked again by the last line.
    m_table->item(row, Value)->setText(value);
    qobject_cast<QComboBox*>(m_table->cellWidget(row, Kind))->setCurrentIndex(xpath ? 1 : 0);
    m_table->item(row, Use)->setCheckState(used ? Qt::Checked : Qt::Unchecked);
}

std::vector<ParameterDock::Checked> ParameterDock::checkedParams() const
{
    std::vector<Checked> params;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const Entry e = entryAt(row);
        if (e.used)
            params.push_back({m_table->item(row, Name)->text(), e.value, e.xpath});
    }
    return params;
}

transform::ParameterList ParameterDock::parameters() const
{
    transform::ParameterList list;
    // An XPath value goes out as typed, to be evaluated; a string is quoted first, so that it
    // arrives as text and is not taken for an expression.
    for (const Checked& c : checkedParams())
        list.emplace_back(c.name, c.xpath ? c.value : transform::quoteStringParam(c.value));
    return list;
}

void ParameterDock::clearChecks()
{
    // Unticks hidden rows as well and leaves the values in place. Each tick removed is stored
    // through itemChanged.
    for (int row = 0; row < m_table->rowCount(); ++row)
        m_table->item(row, Use)->setCheckState(Qt::Unchecked);
}
