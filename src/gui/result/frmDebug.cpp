/*
 * Holds one transformation output as editable text and as a rendered preview, and keeps the two in
 * step. showOutput, showRun and the run's file views all end in showOutputUtf8, which records the
 * method and paths, feeds the preview and picks the text pane or the long-line view by the longest
 * line. resultText reads back from whichever of those is shown; saving and the browser use it.
 * Edits reach the preview through a timer, and a new output reaches a hidden preview through
 * eventFilter when it is shown. baseFolder reads the stored paths, so they are set before the
 * preview is fed.
 */
#include "gui/result/frmDebug.h"

#include "core/ui/Settings.h"

#include "core/files/DocumentCommands.h"
#include "core/files/FileChooser.h"
#include "core/text/ColumnIndex.h"
#include "core/transform/ResultFile.h"
#include "core/transform/RunFolder.h"
#include "core/ui/ChildProcess.h"
#include "core/ui/DialogService.h"
#include "core/ui/ShownReport.h"
#include "gui/panes/EditorFeatures.h"
#include "gui/panes/PaneAccessible.h"
#include "gui/panes/PaneKeyGuard.h"
#include "gui/panes/TextPane.h"
#include "gui/result/LongLineAccessible.h"
#include "gui/result/LongLineView.h"
#include "gui/result/ResultPreview.h"
#include "gui/result/WrittenFiles.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

const QString kViewKey = QStringLiteral("result/view");
const QString kJavaScriptKey = QStringLiteral("result/javascript");

// Files handed to the browser; a browser may read them late, so they stay until the program
// ends.
QTemporaryDir& browserFolder()
{
    // Created on first use and shared by all result windows; its destructor at program end removes
    // the folder with its files.
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

frmDebug::frmDebug(QWidget* parent) : QMainWindow(parent)
{
    // Before its pane exists: assistive technology reads it through the pane's own interface.
    PaneAccessible::install();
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
    // The constructor calls runWindow() at once and adds its menu to the menu bar, so its place
    // here puts that menu after the two above.
    writtenFiles = new WrittenFiles(*this, this);

    // The central widget always covers the whole client area: the text (the editor or, for
    // very long lines, the long-line view) and the preview.
    m_pages = new QStackedWidget(this);
    txtResult = new TextPane(m_pages);
    txtResult->setObjectName(QStringLiteral("txtResult"));
    txtResult->setAccessibleName(QStringLiteral("出力結果"));
    txtResult->setFont(TextPane::paneFont());
    editor::attach(txtResult, editor::Highlight::Xml);
    guardPaneKeys(txtResult);
    m_pages->addWidget(txtResult);
    preview = new ResultPreview(this);
    // The filter sees the preview's Show event before the preview does, which lets eventFilter
    // supply the current output in time.
    preview->installEventFilter(this);
    tabViews = new QTabWidget(this);
    tabViews->setDocumentMode(true);
    tabViews->addTab(m_pages, QStringLiteral("テキスト"));
    tabViews->addTab(preview, QStringLiteral("プレビュー"));
    setCentralWidget(tabViews);
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    // The size scales with the screen: at 96 dpi, 7665 * 96 / 1440 = 511 and 5220 * 96 / 1440 =
    // 348 pixels, plus the menu bar's height.
    resize(7665 * dpi / 1440, 5220 * dpi / 1440 + menuBar()->sizeHint().height());

    const QSettings s = appSettings();
    // A stored value other than 1 selects the text tab. The signals are connected only after the
    // settings are applied, so restoring them does not write them back; that is also why the
    // preview is told about JavaScript directly here.
    tabViews->setCurrentIndex(s.value(kViewKey, 0).toInt() == 1 ? 1 : 0);
    const bool javaScript = s.value(kJavaScriptKey, false).toBool();
    mnuJavaScript->setChecked(javaScript);
    preview->setJavaScriptEnabled(javaScript);
    connect(tabViews, &QTabWidget::currentChanged, this,
            [](int index) { appSettings().setValue(kViewKey, index); });
    connect(mnuJavaScript, &QAction::toggled, this, [this](bool on) {
        appSettings().setValue(kJavaScriptKey, on);
        preview->setJavaScriptEnabled(on);
    });

    m_editTimer = new QTimer(this);
    m_editTimer->setSingleShot(true);
    m_editTimer->setInterval(kEditDelayMs);
    // The timer is single-shot and each edit restarts it, so a burst of typing leads to one
    // refresh, kEditDelayMs after the last change.
    connect(m_editTimer, &QTimer::timeout, this,
            [this] { preview->setOutput(resultText(), m_method, baseFolder()); });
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

void frmDebug::mnuSave_Click()
{
    const QString path = files::ChooseResultFile(this);
    if (path.isEmpty())
        return;
    const transform::ResultFileStatus st = transform::writeResultFile(path, resultText());
    if (!st.ok) {
        dialogs().information(this, files::writeFailedMessage(st.description));
        return;
    }
    files::rememberFileUsed(path);
    writtenFiles->offerToSave(path);
    // Taken before m_savedPath changes. For a run with written files the first save moves the base
    // from the run's folder to the one resultBaseFolder gives; saving again into the same folder
    // leaves it alone and spares a new rendering. offerToSave has already copied the files by
    // then, if the user agreed.
    const QString before = baseFolder();
    m_savedPath = path;
    // Relative URLs now resolve against the saved file's folder.
    if (baseFolder() != before)
        preview->setOutput(resultText(), m_method, baseFolder());
}

void frmDebug::mnuBrowser_Click()
{
    QTemporaryDir& dir = browserFolder();
    if (!dir.isValid()) {
        dialogs().information(this, dir.errorString());
        return;
    }
    static int serial = 0;
    // Each call takes a new name (result-1.html, result-2.html), so a file that a browser may
    // still be reading is not overwritten. The counter is static because the folder is shared too.
    const QString path = dir.filePath(QStringLiteral("result-%1.html").arg(++serial));
    const transform::ResultFileStatus st = transform::writeResultFile(path, resultText());
    if (!st.ok) {
        dialogs().information(this, files::writeFailedMessage(st.description));
        return;
    }
    openInBrowser(path, this, [this](const QString& reason) {
        dialogs().information(this, QStringLiteral("ブラウザで開けませんでした。\n") + reason);
    });
}

QString frmDebug::baseFolder() const
{
    // The links between a run's chunks resolve where the run wrote them, until it is saved.
    if (m_savedPath.isEmpty() && !m_runFolder.isEmpty())
        return m_runFolder;
    const QString program =
        m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    return transform::resultBaseFolder(m_savedPath, m_xmlPath, m_xslPath, program);
}

void frmDebug::showRun(QByteArray utf8, xml::OutputMethod method, const QString& xmlPath,
                       const QString& xslPath, const QString& programFolder,
                       std::shared_ptr<transform::RunFolder> run)
{
    // Must come before the output is shown: setRun calls back setRunFolder, and the preview's base
    // folder is worked out from that.
    writtenFiles->setRun(std::move(run));
    // Kept only when there are files to switch to and come back from; otherwise the former run's
    // output is released. The copy has to be taken before utf8 is moved away below.
    m_runOutput = writtenFiles->run() ? utf8 : QByteArray();
    m_runMethod = method;
    showOutputUtf8(std::move(utf8), method, xmlPath, xslPath, programFolder);
}

void frmDebug::showRunFile(QByteArray utf8, xml::OutputMethod method)
{
    showOutputUtf8(std::move(utf8), method, m_xmlPath, m_xslPath, m_programFolder);
}

void frmDebug::showRunOutput()
{
    showOutputUtf8(m_runOutput, m_runMethod, m_xmlPath, m_xslPath, m_programFolder);
}

void frmDebug::textEdited()
{
    // A long output filling in is the program's doing, not an edit.
    if (!txtResult->isFilling())
        m_editTimer->start();
}

qsizetype frmDebug::longLineThreshold()
{
    bool ok = false;
    const qlonglong v =
        appSettings().value(QStringLiteral("result/longLineThreshold")).toLongLong(&ok);
    // Unset, non-numeric, zero and negative values all give the default of 100000.
    return ok && v > 0 ? qsizetype(v) : qsizetype(100000);
}

void frmDebug::showOutput(const QString& text, xml::OutputMethod method, const QString& xmlPath,
                          const QString& xslPath, const QString& programFolder)
{
    showOutputUtf8(text.toUtf8(), method, xmlPath, xslPath, programFolder);
}

void frmDebug::showOutputUtf8(QByteArray utf8, xml::OutputMethod method, const QString& xmlPath,
                              const QString& xslPath, const QString& programFolder)
{
    // The text is set from this output: nothing to follow.
    m_method = method;
    m_xmlPath = xmlPath;
    m_xslPath = xslPath;
    m_programFolder = programFolder;
    // Runs before utf8 is moved into a text view, and after the paths above are stored, since it
    // calls baseFolder().
    outputToPreview(utf8);
    const qsizetype threshold = longLineThreshold();
    const qsizetype longest = text::longestLineLength(QByteArrayView(utf8));
    // The limit itself still fits the pane: with 100000, a longest line of 100000 characters stays
    // in txtResult and one of 100001 goes to the long-line view.
    if (longest <= threshold) {
        showTextPane();
        txtResult->setUtf8WithoutUndo(std::move(utf8));
        // Stopped after the text is set, so a refresh still pending from an edit of the former
        // output cannot fire for this one.
        m_editTimer->stop();
        ui::reportShown("output");
        return;
    }
    if (!m_longLines) {
        LongLineAccessible::install();
        m_longLines = new LongLineView(m_pages);
        // The same output as the pane shows, in another form.
        m_longLines->setAccessibleName(QStringLiteral("出力結果"));
        m_pages->addWidget(m_longLines);
        connect(m_longLines, &LongLineView::editRequested, this, &frmDebug::editInTextPane);
    }
    // Empties the pane so that it does not keep the former output while the long-line view shows
    // the new one.
    txtResult->setUtf8WithoutUndo(QByteArray());
    const QLocale c(QLocale::Japanese, QLocale::Japan);
    const QString status =
        QStringLiteral("この出力には %1 文字を超える行があります (最長 %2 "
                       "文字)"
                       "。表示の速い読み取り用の表示で開いています。文字を入力すると編集できる表示"
                       "に切り替わります。")
            .arg(c.toString(qlonglong(threshold)), c.toString(qlonglong(longest)));
    m_longLines->setUtf8(std::move(utf8), status);
    m_pages->setCurrentWidget(m_longLines);
    m_longLines->setFocus();
    m_editTimer->stop();
    ui::reportShown("output");
}

void frmDebug::outputToPreview(const QByteArray& utf8)
{
    if (preview->isVisible()) {
        m_previewBehind = false;
        preview->setOutputUtf8(utf8, m_method, baseFolder());
        return;
    }
    m_previewBehind = true;
    // Empty bytes replace the former output, so the hidden preview does not hold on to it;
    // m_previewBehind records that the real one is still owed.
    preview->setOutputUtf8(QByteArray(), m_method, baseFolder());
}

bool frmDebug::eventFilter(QObject* watched, QEvent* e)
{
    // Before the preview's own show renders what it holds.
    if (watched == preview && e->type() == QEvent::Show && m_previewBehind) {
        m_previewBehind = false;
        // Read from the view on show rather than from the original output, so edits made while the
        // preview was hidden are included.
        preview->setOutputUtf8(isLongLineViewShown() ? m_longLines->utf8() : txtResult->textUtf8(),
                               m_method, baseFolder());
    }
    // The event is passed on, not consumed, so the preview's own showEvent still runs.
    return QMainWindow::eventFilter(watched, e);
}

QString frmDebug::resultText() const
{
    return isLongLineViewShown() ? m_longLines->text() : txtResult->text();
}

bool frmDebug::isLongLineViewShown() const
{
    // The long-line view is created on first need, so the pointer may be null.
    return m_longLines && m_pages->currentWidget() == m_longLines;
}

void frmDebug::showTextPane()
{
    if (!isLongLineViewShown())
        return;
    m_pages->setCurrentWidget(txtResult);
    // Cleared only after the switch, and its content is gone from then on: a caller that still
    // needs the text or caret must fetch them before calling this.
    m_longLines->clear();
}

void frmDebug::editInTextPane(QKeyEvent* key)
{
    if (!dialogs().okCancel(
            this,
            QStringLiteral("非常に長い行を含む出力です。編集できる表示に切り替えると、長い行の表示"
                           "や編集がとても遅くなることがあります。切り替えて編集しますか?")))
        return;
    // The key is replayed after the switch; the event itself goes away with its handler.
    std::unique_ptr<QKeyEvent> replay;
    if (key)
        replay = std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->text(),
                                             key->isAutoRepeat(), ushort(key->count()));
    // The caret and text are taken over first, because showTextPane() clears the long-line view.
    // Setting the caret comes after setting the text, as the position refers to the new content.
    const qsizetype caret = m_longLines->caretSelStart();
    txtResult->setUtf8WithoutUndo(m_longLines->utf8());
    txtResult->setSelStart(caret);
    showTextPane();
    txtResult->setFocus();
    // Sent only once the pane has its text, caret and focus, so the typed character lands where
    // the user was. sendEvent does not take ownership; replay deletes the event.
    if (replay)
        QCoreApplication::sendEvent(txtResult, replay.get());
}
