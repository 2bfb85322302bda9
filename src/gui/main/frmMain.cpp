/*
 * Builds the main window around an XML and an XSL text pane and ties them to transformation,
 * recovery, completion, docks and messages. The order of the constructor's steps matters, because
 * later helpers are handed the panes, menus and docks made by earlier ones. A text change travels
 * through the panes' changed signals to the unsaved flags, the source generation, the name timer
 * and the recovery; the flags and m_closeMode then decide whether closing asks first. The layout
 * is kept in twips and turned into pixels only when a control is placed. File commands go through
 * m_workbench, which lends the panes and a few callbacks to the code outside the window.
 */
#include "gui/main/frmMain.h"

#include "core/files/DocumentCommands.h"
#include "core/files/FileChooser.h"
#include "core/recovery/DiscardedTexts.h"
#include "core/recovery/Recovery.h"
#include "core/text/EditingAids.h"
#include "core/text/SplitterLayout.h"
#include "core/transform/NameCollector.h"
#include "core/transform/TransformRunner.h"
#include "core/ui/Settings.h"
#include "gui/debug/DebugController.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/ParameterDock.h"
#include "gui/main/XPathDock.h"
#include "gui/main/XmlPaneMenu.h"
#include "gui/panes/CompletionList.h"
#include "gui/panes/EditorFeatures.h"
#include "gui/panes/GoToLine.h"
#include "gui/main/Conveniences.h"
#include "gui/main/DebuggerAttachment.h"
#include "gui/main/InsightAttachment.h"
#include "gui/main/KeywordList.h"
#include "gui/main/LiveRun.h"
#include "gui/main/MenuKeys.h"
#include "gui/main/MessagePanel.h"
#include "gui/main/MessagesAttachment.h"
#include "gui/main/QuitRule.h"
#include "gui/main/TransformCommand.h"
#include "gui/panes/PaneAccessible.h"
#include "gui/panes/PaneKeyGuard.h"
#include "gui/panes/TextPane.h"
#include "gui/result/ResultPreview.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>

#include <cmath>
#include <functional>

namespace {

// Calls back after every resize of the widget it watches.
class ResizeWatch final : public QObject {
public:
    // The watcher is a child of the widget it watches, so it needs no other owner and goes when
    // the widget goes. The callback has to stay valid for that long.
    ResizeWatch(QWidget* watched, std::function<void()> resized)
        : QObject(watched), m_resized(std::move(resized))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize)
            m_resized();
        // False lets the event travel on to the widget, which still has to handle its own resize.
        return false;
    }

private:
    std::function<void()> m_resized;
};

// How long the XML pane is to stay unchanged before its names are collected again.
constexpr int kNamesDelayMs = 1000;
const char* const kCloseQuestion = "テキストが変更されています。終了してよろしいですか？";
constexpr int kKeywordCacheSize = 201;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

frmMain::frmMain(const QString& programFolder, QWidget* parent)
    : QMainWindow(parent),
      m_programFolder(programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                              : programFolder)
{
    // The commands' boxes are real ones unless a test installed its own.
    QtDialogService::installAsDefault();
    // Before the panes exist: assistive technology reads them through their own interface.
    PaneAccessible::install();
    setWindowTitle(applicationTitle());
    buildControls();
    buildMenus();
    buildDocks();
    buildMessagePanel();

    // The workbench must be filled before Recovery is built on it below, and only after
    // buildControls and buildMessagePanel have set the pointers used here.
    m_workbench.txtXML = txtXML;
    m_workbench.txtXSL = txtXSL;
    m_workbench.owner = this;
    m_workbench.programFolder = m_programFolder;
    m_workbench.chooseFile = [this](int kind) { return ChooseFile(kind); };
    m_workbench.addMessages = [this](const MessageList& rows) { dockMessages->addMessages(rows); };

    quitrule::watch(this);
    m_recovery = std::make_unique<Recovery>(m_workbench);
    m_messages->watchRecovery(*m_recovery);
    // The status line says it too, for as long as the snapshots fail.
    connect(m_recovery.get(), &Recovery::snapshotsFail, this, [this](const QString& reason) {
        for (TextPane* pane : {txtXML, txtXSL})
            editor::setStatusNote(pane,
                                  QStringLiteral("復元用の保存に失敗しました: %1").arg(reason));
    });
    connect(m_recovery.get(), &Recovery::snapshotsWork, this, [this] {
        for (TextPane* pane : {txtXML, txtXSL})
            editor::setStatusNote(pane, QStringLiteral("復元用の保存がまたできるようになりました"),
                                  10000);
    });
    // Qt calls direct slots in the order of connection, and buildControls connected its handlers
    // first. So mblnXMLChanged or mblnXSLChanged is already true when the recovery hears of a
    // change.
    connect(txtXML, &TextPane::changed, m_recovery.get(), &Recovery::xmlTextChanged);
    connect(txtXSL, &TextPane::changed, m_recovery.get(), &Recovery::xslTextChanged);
    // Saving or opening clears a flag or changes a path without changing a text.
    for (QMenu* menu : {mnuFile, mnuTran})
        for (QAction* a : menu->actions())
            connect(a, &QAction::triggered, m_recovery.get(), &Recovery::noteChange);

    // Client area 7665 x 5220 twips at the place the system chooses.
    resize(twipsToPx(7665), twipsToPx(5220) + menuBar()->sizeHint().height());
    m_conveniences = new WindowConveniences(*this, this);
    m_transform = new TransformCommand(*this, this);
    connect(m_transform, &TransformCommand::aboutToRun, this, &frmMain::aboutToTransform);
    m_live = new LiveRun(*this, this);
    m_debugger = attachDebugger(*this, mnuView, this);
    // Between デバッグ実行 and ブレークポイントの切り替え; a run of its own first tells the live run.
    m_insight = attachInsight(*this, m_debugger->actToggleBreakpoint, mnuView,
                              [this] { emit aboutToTransform(); },
                              [this](qsizetype line) { showXslLine(line); }, this);
    // Has to follow the making of m_conveniences, which supplies the help menu for the last entry.
    installMenuKeys(this, {{QKeySequence(Qt::ALT | Qt::Key_F), mnuFile},
                           {QKeySequence(Qt::ALT | Qt::Key_T), mnuTran},
                           {QKeySequence(Qt::ALT | Qt::Key_V), mnuView},
                           {QKeySequence(Qt::ALT | Qt::Key_H), m_conveniences->mnuHelp}});

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Logging off must not discard unsaved text without the question.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& sm) {
            // allowsInteraction claims the user's attention for this program, so release has to
            // follow whatever the answer was. Only then is the log-off cancelled, if
            // commitSessionData refused it.
            const bool mayAsk = sm.allowsInteraction();
            const bool proceed = commitSessionData(mayAsk);
            if (mayAsk)
                sm.release();
            if (!proceed)
                sm.cancel();
        });
    }
}

frmMain::~frmMain()
{
    // The kept source and the result window outlive the window unless dropped here: frmDebug is
    // created without a parent, so no other widget deletes it. If it was never created, the delete
    // acts on null and does nothing.
    transform::forgetSource(m_xmlGeneration);
    delete m_result.data();
}

frmDebug* frmMain::resultWindow()
{
    // Created at the first call and reused afterwards, so its connections are made once per result
    // window and not at each transformation.
    if (!m_result) {
        m_result = new frmDebug();
        quitrule::watch(m_result);
        connect(m_result->preview, &ResultPreview::requestRefused, m_messages,
                &MessagesAttachment::refused);
    }
    return m_result;
}

// A twip is 1/1440 inch. At 96 dpi, 3195 twips give 3195 * 96 / 1440 = 213 pixels. A screen that
// reports no usable dpi counts as 96, and the result is rounded to the nearest pixel.
int frmMain::twipsToPx(double twips) const
{
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    return int(std::lround(twips * dpi / 1440.0));
}

// The way back is not rounded, but it cannot restore what twipsToPx rounded off: at 96 dpi, 3200
// twips become 213 pixels, and these give 3195 twips.
double frmMain::pxToTwips(int px) const
{
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    return double(px) * 1440.0 / dpi;
}

double frmMain::outerWidthTwips() const
{
    // The layout reckons with the width including the window's frame. The difference of the two
    // geometries is that frame; a negative one counts as none.
    const int frame = frameGeometry().width() - geometry().width();
    return pxToTwips(width() + std::max(0, frame));
}

double frmMain::clientHeightTwips() const
{
    // The central widget's height leaves out the menu bar and the docks, which the window's own
    // height would include.
    return pxToTwips(m_client ? m_client->height() : height());
}

void frmMain::placeTwips(QWidget* w, double left, double top, double width, double height)
{
    // A size the toolkit cannot take (a tiny or minimised window) keeps the former one.
    QRect g = w->geometry();
    // moveLeft and moveTop shift the rectangle without changing its size, so a width or height
    // skipped below really stays as it was. A width of -15, for example, still moves the widget
    // but leaves its present width.
    g.moveLeft(twipsToPx(left));
    g.moveTop(twipsToPx(top));
    if (width >= 0)
        g.setWidth(twipsToPx(width));
    if (height >= 0)
        g.setHeight(twipsToPx(height));
    w->setGeometry(g);
}

void frmMain::buildControls()
{
    m_client = new QWidget(this);
    setCentralWidget(m_client);
    // A dock shown, hidden or resized changes the client area without a resize of the window.
    new ResizeWatch(m_client, [this] { SizeControls(m_splitLeft); });
    const QFont paneFont = TextPane::paneFont();

    txtXML = new TextPane(m_client);
    guardPaneKeys(txtXML);
    txtXML->setObjectName(QStringLiteral("txtXML"));
    txtXML->setAccessibleName(QStringLiteral("XML"));
    txtXML->setFont(paneFont);
    // Goes with the enterPressed connection further down, where InsertIndentedNewLine puts in the
    // line break together with its indent.
    txtXML->setEnterConsumed(true);
    editor::attach(txtXML, editor::Highlight::Xml);

    // Created before the frame so that the frame lies above it where the two overlap: the
    // handle answers the mouse only in the strip between the XML pane and the frame.
    imgSplitter = new SplitterHandle([this](int px) { return pxToTwips(px); }, m_client);
    imgSplitter->setObjectName(QStringLiteral("imgSplitter"));

    fraBase = new QFrame(m_client);
    fraBase->setObjectName(QStringLiteral("fraBase"));
    fraBase->setFrameShape(QFrame::NoFrame);

    cmbXSL = new QComboBox(fraBase);
    cmbXSL->setObjectName(QStringLiteral("cmbXSL"));
    cmbXSL->setAccessibleName(QStringLiteral("構文の一覧"));
    cmbXSL->setEditable(false);
    cmbXSL->setMaxVisibleItems(20);

    cmdInsert = new QPushButton(QStringLiteral("挿入"), fraBase);
    cmdInsert->setObjectName(QStringLiteral("cmdInsert"));

    txtDescription = new TextPane(fraBase, TextPane::Wrap::Words);
    txtDescription->setObjectName(QStringLiteral("txtDescription"));
    txtDescription->setAccessibleName(QStringLiteral("構文の説明"));
    {
        QPalette p = txtDescription->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        txtDescription->setPalette(p);
    }

    txtXSL = new TextPane(fraBase);
    guardPaneKeys(txtXSL);
    txtXSL->setObjectName(QStringLiteral("txtXSL"));
    txtXSL->setAccessibleName(QStringLiteral("XSL"));
    txtXSL->setFont(paneFont);
    txtXSL->setEnterConsumed(true);
    editor::attach(txtXSL, editor::Highlight::Xml);

    picSplitter = new QFrame(m_client);
    picSplitter->setObjectName(QStringLiteral("picSplitter"));
    picSplitter->setFrameShape(QFrame::NoFrame);
    // A plain QFrame does not paint its own background. Without the automatic fill the grey set
    // below would not show and the drag bar would be invisible.
    picSplitter->setAutoFillBackground(true);
    {
        QPalette p = picSplitter->palette();
        p.setColor(QPalette::Window, QColor(128, 128, 128));
        picSplitter->setPalette(p);
    }
    picSplitter->hide();

    tmrActiveCheck = new QTimer(this);
    tmrActiveCheck->setObjectName(QStringLiteral("tmrActiveCheck"));
    tmrActiveCheck->setInterval(layout::kActiveCheckMs);

    // Start places.
    placeTwips(txtXML, 0, 0, 3195, 5175);
    placeTwips(fraBase, 3360, 60, 4095, 5115);
    placeTwips(cmbXSL, 0, 0, 3375, 300);
    placeTwips(cmdInsert, 3420, 30, 615, 255);
    placeTwips(txtDescription, 0, 360, 4035, 1515);
    placeTwips(txtXSL, 0, 1920, 4035, 3135);
    placeTwips(imgSplitter, 3180, 60, 150, 3045);
    placeTwips(picSplitter, 7500, 0, 135, 3195);
    // The same left edges, in twips, as imgSplitter and picSplitter were just given. SizeControls
    // starts from m_splitLeft when the window is shown or resized, so the two should be changed
    // together.
    m_splitLeft = 3180;
    m_barLeft = 7500;

    m_xmlGeneration = transform::newSourceGeneration();
    m_names = std::make_unique<transform::NameCollector>();
    m_namesTimer = new QTimer(this);
    m_namesTimer->setSingleShot(true);
    m_namesTimer->setInterval(kNamesDelayMs);
    connect(m_namesTimer, &QTimer::timeout, this, [this] { collectDocumentNames(); });
    m_keywords = std::make_unique<KeywordList>(cmbXSL, txtDescription, txtXSL, mstrKeywordXML);
    m_completion = new CompletionList(
        txtXSL, [this] { return m_names->names(); },
        {[this] { return m_keywords->titles(); },
         [this](const QString& title, qsizetype replacing) {
             // findText gives the first entry with exactly this title, so of two keywords that
             // share a title the earlier one is inserted.
             insertKeyword(cmbXSL->findText(title), replacing);
         }});
    m_completion->setObjectName(QStringLiteral("completion"));

    connect(txtXML, &TextPane::changed, this, [this] {
        mblnXMLChanged = true;
        // The old generation names a text that is gone, so what is kept under it is dropped and a
        // new one is taken. Whatever was stored under the old number, such as the collected names,
        // then no longer passes as current.
        transform::forgetSource(m_xmlGeneration);
        m_xmlGeneration = transform::newSourceGeneration();
        // Starting a running timer begins its wait anew. Changes at 0, 400 and 800 ms therefore
        // lead to one collection at about 1800 ms, not to three.
        m_namesTimer->start();
    });
    connect(txtXSL, &TextPane::changed, this, [this] { mblnXSLChanged = true; });
    connect(txtXML, &TextPane::enterPressed, this, [this] { InsertIndentedNewLine(txtXML); });
    connect(txtXSL, &TextPane::enterPressed, this, [this] { InsertIndentedNewLine(txtXSL); });
    // activated comes from the user's choice only, even when the same entry is picked again. An
    // index set by code does not reach cmbXSL_Click.
    connect(cmbXSL, qOverload<int>(&QComboBox::activated), this, [this](int) { cmbXSL_Click(); });
    connect(cmdInsert, &QPushButton::clicked, this, [this] { cmdInsert_Click(); });
    connect(imgSplitter, &SplitterHandle::pressed, this, [this] { startSplitterDrag(); });
    // The timer can end a drag while the mouse button is still down. Moves that arrive after that
    // are ignored, or they would shift a bar that is already hidden.
    connect(imgSplitter, &SplitterHandle::moved, this, [this](double x) {
        if (mblnSplitterMoving)
            moveSplitterBar(x);
    });
    connect(imgSplitter, &SplitterHandle::released, this, [this] { EndSplitterDrag(); });
    connect(tmrActiveCheck, &QTimer::timeout, this, [this] { tmrActiveCheck_Timer(); });
}

void frmMain::buildMenus()
{
    mnuFile = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuXMLOpen = mnuFile->addAction(QStringLiteral("XMLを開く"));
    mnuXMLSaveWithName = mnuFile->addAction(QStringLiteral("XMLに名前を付けて保存"));
    mnuFile->addSeparator();
    // The array index is also the argument of the click handler: for opening, 0 reads an existing
    // file and 1 starts a new one. For saving it is passed on to files::xslSave, so the entries
    // must keep their places in the arrays.
    mnuXSLOpen[0] = mnuFile->addAction(QStringLiteral("XSLを開く"));
    mnuXSLOpen[1] = mnuFile->addAction(QStringLiteral("XSTを新規作成"));
    mnuFile->addSeparator();
    mnuXSLSave[0] = mnuFile->addAction(QStringLiteral("XSLを上書き保存"));
    mnuXSLSave[0]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuXSLSave[1] = mnuFile->addAction(QStringLiteral("XSLに名前をつけて保存"));
    mnuFile->addSeparator();
    mnuOpenDiscarded = mnuFile->addAction(QStringLiteral("破棄した内容を開く…"));
    mnuFile->addSeparator();
    mnuFormClose = mnuFile->addAction(QStringLiteral("終了"));

    mnuTran = menuBar()->addMenu(QStringLiteral("変換"));
    mnuTran->setObjectName(QStringLiteral("mnuTran"));
    mnuReplaceTab = mnuTran->addAction(QStringLiteral("TABを空白に置換"));
    mnuLoadTemplate = mnuTran->addAction(QStringLiteral("XSLのテンプレートを読み込み"));
    mnuTranslate = mnuTran->addAction(QStringLiteral("XSLを適用"));
    mnuTranslate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));

    // The docks' switches; their entries come with the docks.
    mnuView = menuBar()->addMenu(QStringLiteral("表示"));
    mnuView->setObjectName(QStringLiteral("mnuView"));

    mnuXMLOpen->setObjectName(QStringLiteral("mnuXMLOpen"));
    mnuXMLSaveWithName->setObjectName(QStringLiteral("mnuXMLSaveWithName"));
    mnuXSLOpen[0]->setObjectName(QStringLiteral("mnuXSLOpen0"));
    mnuXSLOpen[1]->setObjectName(QStringLiteral("mnuXSLOpen1"));
    mnuXSLSave[0]->setObjectName(QStringLiteral("mnuXSLSave0"));
    mnuXSLSave[1]->setObjectName(QStringLiteral("mnuXSLSave1"));
    mnuOpenDiscarded->setObjectName(QStringLiteral("mnuOpenDiscarded"));
    mnuFormClose->setObjectName(QStringLiteral("mnuFormClose"));
    mnuReplaceTab->setObjectName(QStringLiteral("mnuReplaceTab"));
    mnuLoadTemplate->setObjectName(QStringLiteral("mnuLoadTemplate"));
    mnuTranslate->setObjectName(QStringLiteral("mnuTranslate"));

    connect(mnuXMLOpen, &QAction::triggered, this, [this] { mnuXMLOpen_Click(); });
    connect(mnuXMLSaveWithName, &QAction::triggered, this, [this] { mnuXMLSaveWithName_Click(); });
    connect(mnuXSLOpen[0], &QAction::triggered, this, [this] { mnuXSLOpen_Click(0); });
    connect(mnuXSLOpen[1], &QAction::triggered, this, [this] { mnuXSLOpen_Click(1); });
    connect(mnuXSLSave[0], &QAction::triggered, this, [this] { mnuXSLSave_Click(0); });
    connect(mnuXSLSave[1], &QAction::triggered, this, [this] { mnuXSLSave_Click(1); });
    connect(mnuOpenDiscarded, &QAction::triggered, this, [this] { mnuOpenDiscarded_Click(); });
    // Exit closes the window the normal way, with the question when a pane holds changes.
    connect(mnuFormClose, &QAction::triggered, this, [this] { close(); });
    connect(mnuReplaceTab, &QAction::triggered, this, [this] { mnuReplaceTab_Click(); });
    connect(mnuLoadTemplate, &QAction::triggered, this, [this] { mnuLoadTemplate_Click(); });
    connect(mnuTranslate, &QAction::triggered, this, [this] { mnuTranslate_Click(); });
}

void frmMain::buildDocks()
{
    dockParameters = new ParameterDock([this] { return txtXSL->textUtf8(); },
                                       [this] { return mstrXSLPath; }, this);
    // The dock gets functions rather than values, so that each evaluation can ask for the text,
    // generation and path as they are at that moment. The generation must belong to the text
    // returned beside it.
    dockXPath = new XPathDock(
        [this] { return txtXML->textUtf8(); }, [this] { return m_xmlGeneration; },
        [this](const QString& label, const QString& cancelCaption, const QFuture<void>& work) {
            return dialogs().waitWithProgress(this, label, cancelCaption, work);
        },
        this);
    dockXPath->setDocumentPath([this] { return mstrXMLPath; });
    // The casts give the braced list one element type; with two different pointer types the loop
    // would not compile.
    for (QDockWidget* dock : {static_cast<QDockWidget*>(dockParameters),
                              static_cast<QDockWidget*>(dockXPath)}) {
        addDockWidget(Qt::BottomDockWidgetArea, dock);
        dock->hide();
        // The dock's own toggle action shows and hides it and keeps its check mark in step, also
        // when the user closes the dock by its button.
        mnuView->addAction(dock->toggleViewAction());
    }
    connect(txtXSL, &TextPane::changed, dockParameters, &ParameterDock::stylesheetChanged);
    connect(dockXPath, &XPathDock::lineActivated, this, &frmMain::showXmlLine);
    // Must exist before attachRulesDock is called, which is handed the pointer.
    m_xmlMenu = new XmlPaneMenu(txtXML, this);
    dockRules = attachRulesDock(*this, mnuView, m_xmlMenu,
                                [this](qsizetype line) { showXslLine(line); }, this);
}

QMenu* frmMain::createXmlPaneMenu()
{
    return m_xmlMenu->create();
}

void frmMain::copyXPathAtCaret()
{
    m_xmlMenu->copyXPathAtCaret();
}

void frmMain::showXslLine(qsizetype line)
{
    editor::goToLine(txtXSL)->goTo(line, 1);
    // The click that led here came from another widget. Moving the focus lets the user type at the
    // line at once.
    txtXSL->setFocus(Qt::OtherFocusReason);
}

void frmMain::showXmlLine(qsizetype line)
{
    // The same way as a message's row: the caret there, scrolled into view.
    editor::goToLine(txtXML)->goTo(line, 1);
    txtXML->setFocus(Qt::OtherFocusReason);
}

void frmMain::buildMessagePanel()
{
    m_messages = new MessagesAttachment(*this, mnuView, this);
    dockMessages = m_messages->panel();
    mnuViewMessages = m_messages->viewAction();
    mnuNextMessage = m_messages->nextAction();
    mnuPreviousMessage = m_messages->previousAction();
}

void frmMain::showMessages(MessageList rows)
{
    m_messages->show(std::move(rows));
}

void frmMain::goToMessage(const MessageRow& row)
{
    m_messages->goTo(row);
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool frmMain::initialize()
{
    // This holds for the whole process: from here on, relative paths resolve against the program
    // folder.
    QDir::setCurrent(m_programFolder);
    // An empty entry takes index 0, so the keywords loaded after it begin at 1. keywordCount
    // relies on this when it subtracts one.
    cmbXSL->addItem(QString());
    mstrKeywordXML.assign(kKeywordCacheSize, QString());
    return m_keywords->load(m_programFolder, this);
}

void frmMain::offerRecovery()
{
    m_recovery->start();
    // A restore sets the paths after the texts: the title names the restored files now, not
    // at the next command.
    m_conveniences->updateTitle();
}

// ---------------------------------------------------------------------------------------------
// Closing

bool frmMain::queryClose()
{
    // One changed pane is enough for the question, and with none changed the window may close
    // without it.
    if (!(mblnXMLChanged || mblnXSLChanged))
        return true;
    return dialogs().okCancel(this, QString::fromUtf8(kCloseQuestion));
}

void frmMain::closeEvent(QCloseEvent* e)
{
    // Texts that are being kept for the next start need no question, so this case comes first and
    // leaves before the recovery data could be discarded.
    if (m_closeMode == CloseMode::KeepTexts) {
        m_recovery->keepForNextStart();
        e->accept();
        return;
    }
    // Confirmed means that commitSessionData has already asked, and the user is not asked twice.
    // In the normal case queryClose decides, and a refusal leaves the window and its recovery data
    // as they are.
    if (m_closeMode == CloseMode::Confirmed || queryClose()) {
        // A wrong answer to the question can still be taken back.
        m_recovery->keepDiscarded();
        m_recovery->discard();
        transform::forgetSource(m_xmlGeneration);
        m_conveniences->save();
        e->accept();
    } else {
        e->ignore();
    }
}

void frmMain::quitKeepingTexts(int exitCode)
{
    // The first call wins: a later one returns here, and its exit code is dropped.
    if (m_quitting)
        return;
    m_quitting = true;
    m_quitExitCode = exitCode;
    // Set before exit is called, so that a close event arriving during the shutdown keeps the
    // texts instead of asking about them.
    m_closeMode = CloseMode::KeepTexts;
    m_recovery->keepForNextStart();
    QCoreApplication::exit(exitCode);
}

// Returns whether the log-off may go on. The constructor's handler cancels the session's end when
// the result is false.
bool frmMain::commitSessionData(bool mayAsk)
{
    if (!(mblnXMLChanged || mblnXSLChanged))
        return true;
    // Written before the question: a session manager may not wait for the answer.
    m_recovery->snapshotNow();
    // Without this wait the test of lastWriteSucceeded below could speak of an earlier write
    // instead of the snapshot just requested.
    m_recovery->waitForWrites();
    if (!mayAsk) {
        // Nobody to ask: the snapshot answers for the texts, offered at the next start.
        const bool onDisk = m_recovery->isActive() && m_recovery->lastWriteSucceeded()
            && QFileInfo::exists(m_recovery->filePath());
        // The log-off goes on unasked only if the recovery is active, its last write succeeded and
        // the file exists. The mode then lets closeEvent keep that file; if one of the three
        // fails, the result is false and the mode stays unchanged.
        if (onDisk)
            m_closeMode = CloseMode::KeepTexts;
        return onDisk;
    }
    if (!dialogs().okCancel(this, QString::fromUtf8(kCloseQuestion)))
        return false;
    // The texts are put aside for mnuOpenDiscarded before the recovery data is given up, so these
    // two calls must keep their order, as in closeEvent.
    m_recovery->keepDiscarded();
    m_recovery->discard();
    // Spares the user the same question again when the session's end closes the window.
    m_closeMode = CloseMode::Confirmed;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Layout and splitter

void frmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // The window may have another size than the start places assume, so the controls are laid out
    // afresh from the remembered split.
    SizeControls(m_splitLeft);
}

void frmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (m_resizing)
        return;
    // The resize below can bring a nested resizeEvent. The flag makes that inner call return right
    // after the base class has done its part, which rules out endless recursion.
    m_resizing = true;
    const double W = outerWidthTwips();
    if (W < layout::kLeastMargin) {
        const int frame = std::max(0, frameGeometry().width() - geometry().width());
        const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
        // Rounded up so that the widened window does not fall short again. If the least width were
        // 1000 twips, that would be 66.67 pixels at 96 dpi: 67 pixels make 1005 twips and suffice,
        // while 66 make only 990.
        const int least = int(std::ceil(layout::kLeastMargin * dpi / 1440.0));
        // resize takes the width without the frame, hence the subtraction; a frame wider than the
        // least width still leaves one pixel.
        resize(std::max(1, least - frame), height());
    }
    m_resizing = false;
    SizeControls(m_splitLeft);
}

// x is the wished left edge of the split in twips. layout::sizeControls may settle on another one,
// and that result is stored, so the next layout starts from the settled place and not from the
// wish.
void frmMain::SizeControls(double x)
{
    const layout::Layout l = layout::sizeControls(outerWidthTwips(), clientHeightTwips(), x);
    m_splitLeft = l.split;
    placeTwips(txtXML, l.txtXML.left, l.txtXML.top, l.txtXML.width, l.txtXML.height);
    placeTwips(imgSplitter, l.imgSplitter.left, l.imgSplitter.top, l.imgSplitter.width,
               l.imgSplitter.height);
    placeTwips(fraBase, l.fraBase.left, l.fraBase.top, l.fraBase.width, l.fraBase.height);
    placeTwips(txtXSL, l.txtXSL.left, l.txtXSL.top, l.txtXSL.width, l.txtXSL.height);
    // Only the width follows the window. Top and height repeat the start place from buildControls
    // and have to be changed there too. Like txtXSL, this pane is placed relative to fraBase, its
    // parent.
    placeTwips(txtDescription, 0, 360, l.txtDescriptionWidth, 1515);
}

// While the mouse moves, only the grey bar follows it; the panes keep their places until
// EndSplitterDrag lays them out once. The bar is raised because it has to lie above the panes it
// crosses.
void frmMain::startSplitterDrag()
{
    layout::Rect handle {m_splitLeft, 0, layout::kHandleWidth, clientHeightTwips()};
    const layout::Rect bar = layout::dragBarAtStart(handle);
    m_barLeft = bar.left;
    placeTwips(picSplitter, bar.left, bar.top, bar.width, bar.height);
    picSplitter->show();
    picSplitter->raise();
    mblnSplitterMoving = true;
    // The timer watches for the window losing its active state during the drag; see
    // tmrActiveCheck_Timer.
    if (isEnabled())
        tmrActiveCheck->start();
    else
        tmrActiveCheck->stop();
}

void frmMain::moveSplitterBar(double mouseXTwips)
{
    // The mouse position counts from the handle, which stays at m_splitLeft during the drag. With
    // the split at 3180, a mouse at 300 asks for 3480; barLeftFor then turns this wish into the
    // bar's place for the present window width.
    m_barLeft = layout::barLeftFor(outerWidthTwips(), mouseXTwips + m_splitLeft);
    QRect g = picSplitter->geometry();
    g.moveLeft(twipsToPx(m_barLeft));
    picSplitter->setGeometry(g);
}

// Can run twice for one drag, from the timer and again when the button is released. The second
// call merely lays out from the same m_barLeft.
void frmMain::EndSplitterDrag()
{
    SizeControls(m_barLeft);
    picSplitter->hide();
    tmrActiveCheck->stop();
    mblnSplitterMoving = false;
}

void frmMain::tmrActiveCheck_Timer()
{
    // activeWindow is null when another program is in front and a different widget when one of
    // this program's dialogs is. Either way the drag ends at the bar's last place, without waiting
    // for the release.
    if (QApplication::activeWindow() != this) {
        tmrActiveCheck->stop();
        EndSplitterDrag();
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void frmMain::mnuTranslate_Click()
{
    m_transform->trigger();
}

bool frmMain::isTransforming() const
{
    return m_transform->isRunning();
}

transform::ParameterList frmMain::parameters() const
{
    return dockParameters->parameters();
}

void frmMain::InsertIndentedNewLine(TextPane* pane)
{
    // The context is a piece of the text with its own caret, and the edit comes back in that
    // piece's positions. If the piece starts at 960 and the edit's position is 40, the pane needs
    // 1000. The new caret must be shifted by the same offset, or it would land near the start of
    // the text.
    const TextPane::CaretContext ctx = pane->caretContext();
    TextEdit edit = editing::insertIndentedNewLine(ctx.text, ctx.caret);
    edit.position += ctx.offset;
    edit.caret += ctx.offset;
    pane->applyEdit(edit);
}

void frmMain::mnuReplaceTab_Click()
{
    // The whole text of both panes is set again, whether or not a tab was found in it.
    for (TextPane* pane : {txtXML, txtXSL})
        pane->setText(editing::replaceLeadingTabs(pane->text()));
}

void frmMain::cmbXSL_Click()
{
    m_keywords->describeCurrent();
}

void frmMain::cmdInsert_Click()
{
    m_keywords->insertCurrent();
}

void frmMain::insertKeyword(int index, qsizetype replacing)
{
    m_keywords->insert(index, replacing);
}

// A caller that already has the XML text as UTF-8 can hand it over and save a copy. It must be the
// pane's present text, because the names are stored under m_xmlGeneration.
void frmMain::collectDocumentNames(QByteArray utf8)
{
    // A pending timer run would only repeat this work. If the names already belong to the present
    // generation, nothing is collected.
    m_namesTimer->stop();
    if (m_names->isCurrent(m_xmlGeneration))
        return;
    // The test is for null and not for empty: an empty but non-null array counts as a text that
    // was handed over and is collected as such.
    if (utf8.isNull())
        m_names->collectCopy(txtXML->utf8View(), m_xmlGeneration);
    else
        m_names->collect(std::move(utf8), m_xmlGeneration);
}

QString frmMain::ChooseFile(int kind)
{
    return files::ChooseFile(kind, this, m_programFolder);
}

void frmMain::mnuXMLOpen_Click()
{
    Workbench& wb = m_workbench;
    files::xmlOpen(wb);
}

void frmMain::mnuXMLSaveWithName_Click()
{
    Workbench& wb = m_workbench;
    files::xmlSaveWithName(wb);
}

void frmMain::mnuXSLOpen_Click(int index)
{
    Workbench& wb = m_workbench;
    if (index == 0)
        files::xslOpen(wb);
    else
        files::xslNew(wb);
}

void frmMain::mnuXSLSave_Click(int index)
{
    Workbench& wb = m_workbench;
    files::xslSave(wb, index);
}

void frmMain::openFiles(const QStringList& paths)
{
    Workbench& wb = m_workbench;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        // The last suffix decides, in any case of letters: "a.xml.XSLT" goes to the XSL pane.
        // Every other name, also one without a suffix, is opened as XML.
        const QString suffix = file.suffix().toLower();
        if (suffix == QLatin1String("xsl") || suffix == QLatin1String("xslt"))
            files::xslOpenPath(wb, file.absoluteFilePath());
        else
            files::xmlOpenPath(wb, file.absoluteFilePath());
    }
    m_conveniences->noteFiles();
}

void frmMain::mnuLoadTemplate_Click()
{
    Workbench& wb = m_workbench;
    files::loadTemplate(wb);
}

void frmMain::mnuOpenDiscarded_Click()
{
    recovery::openDiscarded(m_workbench, Recovery::defaultFolder());
    m_conveniences->updateTitle();
}

int frmMain::keywordCount() const
{
    // Leaves out the empty entry that initialize puts first. With a list that is still empty the
    // result is -1.
    return cmbXSL->count() - 1;
}
