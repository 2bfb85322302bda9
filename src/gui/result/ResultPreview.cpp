#include "gui/result/ResultPreview.h"

#include "core/transform/ResultFile.h"
#include "core/ui/Settings.h"
#include "gui/preview/PreviewStart.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPluginLoader>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include <malloc.h>

namespace {

QString& modulePathOverride()
{
    static QString path;
    return path;
}

// Loaded once per path and never unloaded: the engine cannot be started twice in one process.
preview::PreviewPlugin* loadModule(const QString& path, QString* error)
{
    struct Loaded {
        std::shared_ptr<QPluginLoader> loader;  // kept, so that nothing unloads the module
        preview::PreviewPlugin* plugin = nullptr;
        QString failure;
    };
    static QHash<QString, Loaded> modules;
    auto it = modules.find(path);
    if (it == modules.end()) {
        Loaded loaded;
        loaded.loader = std::make_shared<QPluginLoader>(path);
        loaded.plugin = qobject_cast<preview::PreviewPlugin*>(loaded.loader->instance());
        if (!loaded.plugin)
            loaded.failure = QStringLiteral("プレビューの部品 %1 を読み込めません (%2)。Qt WebEngine "
                                            "(パッケージ libqt6webenginewidgets6) がインストール"
                                            "されているか確かめてください。")
                                 .arg(path, loaded.loader->errorString());
        it = modules.insert(path, loaded);
    }
    *error = it->failure;
    return it->plugin;
}

QString megabytes(qsizetype bytes)
{
    return QLocale::system().toString(double(bytes) / (1024 * 1024), 'f', 1);
}

// The first part of a page: at most limit bytes, ending in front of a tag so that no tag or
// character is cut (no multi-byte character of the encodings we write holds the byte '<').
QByteArray firstPart(const QByteArray& page, qsizetype limit)
{
    const qsizetype tag = page.lastIndexOf('<', limit);
    return page.left(tag > 0 ? tag : limit);
}

// Blocks cost the engine far more than their bytes: each table cell, paragraph or list item is
// laid out on its own, at 4-7 kB (measured; an 8 MB page of small blocks took over 3 GB), while
// inline elements share their block's. A page is therefore cut at one block per this many bytes
// of the size limit too (174,762 at 8 MB), which keeps a page at the limit under 1.5 GB.
constexpr qsizetype kBytesPerBlock = 48;

// The elements laid out as blocks of their own unless a style says otherwise.
bool isBlockName(const char* name, qsizetype size)
{
    static const QByteArrayList names {
        "address", "article", "aside", "blockquote", "caption", "dd", "details", "dialog",
        "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2",
        "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "legend", "li", "main", "nav", "ol",
        "p", "pre", "section", "summary", "table", "td", "th", "ul"};
    for (const QByteArray& n : names)
        if (n.size() == size && qstrnicmp(n.constData(), name, size) == 0)
            return true;
    return false;
}

// The name of the start tag at (a '<'), empty for an end tag, a comment or a declaration.
QByteArrayView startTagName(const QByteArray& page, qsizetype at)
{
    qsizetype end = at + 1;
    while (end < page.size() && std::isalnum(static_cast<unsigned char>(page.at(end))))
        ++end;
    if (end == at + 1 || !std::isalpha(static_cast<unsigned char>(page.at(at + 1))))
        return {};
    if (end < page.size()) {
        const char c = page.at(end);
        if (c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return {};
    }
    return QByteArrayView(page.constData() + at + 1, end - at - 1);
}

// Where a page holding more than blocks blocks is cut: in front of the first block too many,
// and where that is a table cell, in front of the row that holds it (of the cell where its
// table has no row tags). -1 when the page holds no more than blocks.
qsizetype blockCut(const QByteArray& page, qsizetype blocks)
{
    qsizetype seen = 0;
    qsizetype row = -1;  // the last row started in the current table
    for (qsizetype at = page.indexOf('<'); at >= 0; at = page.indexOf('<', at + 1)) {
        const QByteArrayView name = startTagName(page, at);
        if (name.isEmpty())
            continue;
        const bool cell = name.compare("td", Qt::CaseInsensitive) == 0
            || name.compare("th", Qt::CaseInsensitive) == 0;
        if (name.compare("tr", Qt::CaseInsensitive) == 0)
            row = at;
        else if (name.compare("table", Qt::CaseInsensitive) == 0)
            row = -1;
        if (isBlockName(name.data(), name.size()) && ++seen > blocks)
            return cell && row >= 0 ? row : at;
    }
    return -1;
}

QString startFailure()
{
    return QStringLiteral("プレビューを開始できません: ");
}

}  // namespace

class ResultPreview::Observer : public preview::PreviewObserver {
public:
    explicit Observer(ResultPreview* owner) : m_owner(owner) { }
    void requestRefused(const QUrl& url) override
    {
        m_owner->m_refused.append(url);
        m_owner->updateStatus();
        emit m_owner->requestRefused(url);
    }
    void loadFinished(bool ok) override
    {
        m_owner->m_loading = false;
        m_owner->updateStatus();
        emit m_owner->loadFinished(ok);
    }
    void pageFailed(const QString& why) override
    {
        m_owner->m_loading = false;
        // The page's widget stays: the next output starts a new page process in it.
        m_owner->showMessage(why + QStringLiteral("。次の出力で表示し直します。"));
        emit m_owner->loadFinished(false);
    }

private:
    ResultPreview* m_owner;
};

ResultPreview::ResultPreview(QWidget* parent)
    : QWidget(parent),
      m_observer(std::make_unique<Observer>(this)),
      m_stack(new QStackedWidget(this)),
      m_message(new QLabel(this)),
      m_notice(new QLabel(this)),
      m_status(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice->setMargin(4);
    m_notice->setWordWrap(true);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->hide();
    layout->addWidget(m_notice);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setMargin(4);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stack->addWidget(m_message);
    layout->addWidget(m_stack, 1);
    m_status->setMargin(2);
    layout->addWidget(m_status);
}

ResultPreview::~ResultPreview()
{
    // The page reports to the observer until it is gone.
    if (!m_page)
        return;
    delete m_page->widget();
    // What the engine kept of the page here (with a screen reader, its whole accessible tree:
    // gigabytes for a large page) has gone back to the heap; it goes back to the system too,
    // not only when the heap next shrinks of itself.
    malloc_trim(0);
}

// Read when a view starts, so one that has already tried is not affected. An empty path brings
// back the default.
void ResultPreview::setModulePath(const QString& path)
{
    modulePathOverride() = path;
}

QString ResultPreview::modulePath()
{
    if (!modulePathOverride().isEmpty())
        return modulePathOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tolvane_preview.so");
}

QString ResultPreview::notHtmlMessage()
{
    return QStringLiteral("HTMLの出力だけをプレビューします。");
}

void ResultPreview::setOutput(const QString& text, xml::OutputMethod method,
                              const QString& baseFolder)
{
    replaceOutput(text, QByteArray(), method, baseFolder);
}

void ResultPreview::setOutputUtf8(const QByteArray& utf8, xml::OutputMethod method,
                                  const QString& baseFolder)
{
    replaceOutput(QString(), utf8, method, baseFolder);
}

void ResultPreview::replaceOutput(const QString& text, const QByteArray& utf8,
                                  xml::OutputMethod method, const QString& baseFolder)
{
    m_text = text;
    m_utf8 = utf8;
    // Null tells render() to encode anew. A changed JavaScript setting marks only m_dirty, so the
    // bytes already encoded are shown again.
    m_bytes = QByteArray();
    m_method = method;
    m_baseFolder = baseFolder;
    m_dirty = true;
    if (isVisible())
        render();
}

void ResultPreview::setJavaScriptEnabled(bool on)
{
    if (m_javaScript == on)
        return;
    m_javaScript = on;
    // Without a page the value just waits in m_javaScript until start() applies it.
    if (m_page) {
        m_page->setJavaScriptEnabled(on);
        // The setting holds from the next load on.
        m_dirty = true;
        if (isVisible())
            render();
    }
}

qsizetype ResultPreview::sizeLimit()
{
    bool ok = false;
    const qlonglong v = appSettings().value(QStringLiteral("preview/sizeLimit")).toLongLong(&ok);
    return ok && v > 0 ? qsizetype(v) : qsizetype(8) * 1024 * 1024;
}

QString ResultPreview::noticeText() const
{
    return m_notice->isHidden() ? QString() : m_notice->text();
}

QString ResultPreview::statusText() const
{
    return m_status->text();
}

QString ResultPreview::messageText() const
{
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

void ResultPreview::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    render();
}

void ResultPreview::start()
{
    if (m_started)
        return;
    m_started = true;
    // Before anything of the engine is loaded: what it refuses to start with ends the process.
    QString error = preview::startRefusal();
    if (!error.isEmpty()) {
        showMessage(startFailure() + error);
        return;
    }
    preview::PreviewPlugin* plugin = loadModule(modulePath(), &error);
    if (plugin)
        m_page = plugin->createPage(m_stack, m_observer.get(), &error);
    if (!m_page) {
        showMessage(startFailure() + error);
        return;
    }
    m_page->setJavaScriptEnabled(m_javaScript);
    m_stack->addWidget(m_page->widget());
}

void ResultPreview::render()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    m_refused.clear();
    if (m_method != xml::OutputMethod::Html && m_method != xml::OutputMethod::Xhtml) {
        showMessage(notHtmlMessage());
        return;
    }
    start();
    if (!m_page)
        return;
    // The bytes a saved file would hold, named as its HTML declares them.
    const QByteArray encoding = transform::resultEncodingName();
    if (m_bytes.isNull()) {
        m_bytes = transform::encodeResultText(m_utf8.isNull() ? m_text : QString::fromUtf8(m_utf8),
                                              encoding);
        m_text = QString();
        m_utf8 = QByteArray();
        // A page far larger than anyone reads in a preview takes the engine minutes and
        // gigabytes: its first part is shown, and the line above says so. With an assistive
        // technology listening, the engine also builds the page's accessible tree, in the page
        // process and in ours (an 8 MB page took 17-25 s, 3 GB there and 2 GB here): a quarter
        // of the limit then.
        const bool assisted = QAccessible::isActive();
        const qsizetype limit = assisted ? std::max<qsizetype>(1, sizeLimit() / 4) : sizeLimit();
        const qsizetype whole = m_bytes.size();
        if (whole > limit)
            m_bytes = firstPart(m_bytes, limit);
        const qsizetype blocks = std::max<qsizetype>(1, limit / kBytesPerBlock);
        const qsizetype cut = blockCut(m_bytes, blocks);
        if (cut >= 0) {
            m_bytes = m_bytes.left(cut);  // a copy of that size, not the whole buffer kept
            m_notice->setText(
                QStringLiteral("出力の表のセルや段落などが多い (%1 個を超える) ため、プレビューには"
                               "先頭の %2 MB だけを表示しています。全体は「テキスト」タブかブラウザ "
                               "(Ctrl+B) で確かめてください。")
                    .arg(QLocale::system().toString(blocks), megabytes(m_bytes.size())));
            m_notice->show();
        } else if (whole > limit) {
            m_notice->setText(
                (assisted ? QStringLiteral("出力が %1 MB あり、支援技術 (スクリーンリーダーなど) が"
                                           "動いているため、プレビューには先頭の %2 MB だけを表示"
                                           "しています。")
                          : QStringLiteral("出力が %1 MB あるため、プレビューには先頭の %2 MB だけを"
                                           "表示しています。"))
                    .arg(megabytes(whole), megabytes(limit))
                + QStringLiteral("全体は「テキスト」タブかブラウザ (Ctrl+B) で確かめてください。"));
            m_notice->show();
        } else {
            m_notice->hide();
        }
    }
    m_stack->setCurrentWidget(m_page->widget());
    m_loading = true;
    updateStatus();
    const QByteArray type = m_method == xml::OutputMethod::Xhtml
        ? QByteArrayLiteral("application/xhtml+xml")
        : QByteArrayLiteral("text/html");
    m_page->show(m_bytes, type, encoding, m_baseFolder);
}

void ResultPreview::showMessage(const QString& text)
{
    m_notice->hide();
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
    m_status->clear();
}

void ResultPreview::updateStatus()
{
    if (m_stack->currentWidget() == m_message)
        return;
    QString text = m_loading ? QStringLiteral("読み込み中…") : QString();
    if (!text.isEmpty())
        text += QStringLiteral("　");
    m_status->setText(text
                      + QStringLiteral("ページが外部から読み込もうとした要求を %1 件拒否しました")
                            .arg(m_refused.size()));
}
