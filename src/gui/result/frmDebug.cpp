#include "gui/result/frmDebug.h"

#include "core/files/FileChooser.h"
#include "core/transform/ResultFile.h"
#include "core/ui/DialogService.h"
#include "gui/panes/TextPane.h"
#include "gui/result/ResultPreview.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace {

QSettings settings()
{
    return QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
}

const QString kViewKey = QStringLiteral("result/view");
const QString kJavaScriptKey = QStringLiteral("result/javascript");

// Files handed to the browser; a browser may read them late, so they stay until the program
// ends.
QTemporaryDir& browserFolder()
{
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

frmDebug::frmDebug(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("出力結果"));
    mnuFile = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ"));
    mnuSave = mnuFile->addAction(QStringLiteral("名前を付けて保存"));
    mnuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(mnuSave, &QAction::triggered, this, &frmDebug::mnuSave_Click);
    mnuBrowser = mnuFile->addAction(QStringLiteral("ブラウザで開く"));
    mnuBrowser->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(mnuBrowser, &QAction::triggered, this, &frmDebug::mnuBrowser_Click);
    mnuView = menuBar()->addMenu(QStringLiteral("表示"));
    mnuJavaScript = mnuView->addAction(QStringLiteral("JavaScriptを有効にする"));
    mnuJavaScript->setCheckable(true);

    // The central widget always covers the whole client area.
    txtResult = new TextPane(this);
    preview = new ResultPreview(this);
    tabViews = new QTabWidget(this);
    tabViews->setDocumentMode(true);
    tabViews->addTab(txtResult, QStringLiteral("テキスト"));
    tabViews->addTab(preview, QStringLiteral("プレビュー"));
    setCentralWidget(tabViews);
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    resize(7665 * dpi / 1440, 5220 * dpi / 1440 + menuBar()->sizeHint().height());

    const QSettings s = settings();
    tabViews->setCurrentIndex(s.value(kViewKey, 0).toInt() == 1 ? 1 : 0);
    const bool javaScript = s.value(kJavaScriptKey, false).toBool();
    mnuJavaScript->setChecked(javaScript);
    preview->setJavaScriptEnabled(javaScript);
    connect(tabViews, &QTabWidget::currentChanged, this,
            [](int index) { settings().setValue(kViewKey, index); });
    connect(mnuJavaScript, &QAction::toggled, this, [this](bool on) {
        settings().setValue(kJavaScriptKey, on);
        preview->setJavaScriptEnabled(on);
    });

    m_editTimer = new QTimer(this);
    m_editTimer->setSingleShot(true);
    m_editTimer->setInterval(kEditDelayMs);
    connect(m_editTimer, &QTimer::timeout, this, [this] {
        preview->setOutput(txtResult->text(), m_method, baseFolder());
    });
    connect(txtResult, &TextPane::changed, this, &frmDebug::textEdited);
}

void frmDebug::showWindow()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void frmDebug::showOutput(const QString& text, xml::OutputMethod method, const QString& xmlPath,
                          const QString& xslPath, const QString& programFolder)
{
    // The text was just set from this output: nothing to follow.
    m_editTimer->stop();
    m_method = method;
    m_xmlPath = xmlPath;
    m_xslPath = xslPath;
    m_programFolder = programFolder;
    preview->setOutput(text, method, baseFolder());
}

QString frmDebug::baseFolder() const
{
    const QString program =
        m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    return transform::resultBaseFolder(m_savedPath, m_xmlPath, m_xslPath, program);
}

void frmDebug::textEdited()
{
    // A long output filling in is the program's doing, not an edit.
    if (!txtResult->isFilling())
        m_editTimer->start();
}

void frmDebug::mnuSave_Click()
{
    const QString path = files::ChooseResultFile(this);
    if (path.isEmpty())
        return;
    const transform::ResultFileStatus st = transform::writeResultFile(path, txtResult->text());
    if (!st.ok) {
        dialogs().information(this, st.description);
        return;
    }
    const QString before = baseFolder();
    m_savedPath = path;
    // Relative URLs now resolve against the saved file's folder.
    if (baseFolder() != before)
        preview->setOutput(txtResult->text(), m_method, baseFolder());
}

void frmDebug::mnuBrowser_Click()
{
    QTemporaryDir& dir = browserFolder();
    if (!dir.isValid()) {
        dialogs().information(this, dir.errorString());
        return;
    }
    static int serial = 0;
    const QString path = dir.filePath(QStringLiteral("result-%1.html").arg(++serial));
    const transform::ResultFileStatus st = transform::writeResultFile(path, txtResult->text());
    if (!st.ok) {
        dialogs().information(this, st.description);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
