#include "gui/main/frmMain.h"

#include "gui/debug/DebugController.h"

#include "core/dictionary/KeywordDictionary.h"
#include "core/dictionary/SnippetInsert.h"
#include "core/files/DocumentCommands.h"
#include "core/files/FileChooser.h"
#include "core/recovery/DiscardedTexts.h"
#include "core/recovery/Recovery.h"
#include "core/text/EditingAids.h"
#include "core/text/SplitterLayout.h"
#include "core/text/XmlTextPaths.h"
#include "core/transform/NameCollector.h"
#include "core/transform/TransformRunner.h"
#include "core/ui/Settings.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/ParameterDock.h"
#include "gui/main/XPathDock.h"
#include "core/text/NodeAddress.h"
#include "gui/insight/InsightRuns.h"
#include "gui/result/LongLineView.h"
#include "gui/insight/RulesDock.h"
#include "gui/panes/CompletionList.h"
#include "gui/panes/EditorFeatures.h"
#include "gui/panes/GoToLine.h"
#include "gui/main/Conveniences.h"
#include "gui/main/LiveRun.h"
#include "gui/main/MenuKeys.h"
#include "gui/main/MessagePanel.h"
#include "gui/main/QuitRule.h"
#include "gui/main/TransformCommand.h"
#include "gui/panes/PaneKeyGuard.h"
#include "gui/panes/TextPane.h"
#include "gui/result/ResultPreview.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>

#include <cmath>

namespace {

// How long the XML pane is to stay unchanged before its names are collected again.
constexpr int kNamesDelayMs = 1000;
const char* const kCloseQuestion = "テキストが変更されています。終了してよろしいですか？";
constexpr int kKeywordCacheSize = 201;

// The XML pane's context menu with the window's own entry added, whatever widget the pane is.
class XmlPaneMenuFilter : public QObject {
public:
    XmlPaneMenuFilter(frmMain* owner, QObject* pane) : QObject(owner), m_owner(owner)
    {
        pane->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::ContextMenu)
            return QObject::eventFilter(watched, e);
        std::unique_ptr<QMenu> menu(m_owner->createXmlPaneMenu());
        menu->exec(static_cast<QContextMenuEvent*>(e)->globalPos());
        return true;
    }

private:
    frmMain* m_owner;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Splitter handle

SplitterHandle::SplitterHandle(frmMain* owner, QWidget* parent) : QWidget(parent), m_owner(owner)
{
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SplitterHandle::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    emit pressed();
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* e)
{
    // Without a button held the handle only shows its pointer; the drag state decides anyway.
    e->accept();
    emit moved(m_owner->pxToTwips(int(std::lround(e->position().x()))));
}

void SplitterHandle::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    emit released();
}

// ---------------------------------------------------------------------------------------------
// Construction

frmMain::frmMain(const QString& programFolder, QWidget* parent)
    : QMainWindow(parent),
      m_programFolder(programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                              : programFolder)
{
    // The commands' boxes are real ones unless a test installed its own.
    QtDialogService::installAsDefault();
    setWindowTitle(applicationTitle());
    buildControls();
    buildMenus();
    buildDocks();
    buildMessagePanel();

    m_workbench.txtXML = txtXML;
    m_workbench.txtXSL = txtXSL;
    m_workbench.owner = this;
    m_workbench.programFolder = m_programFolder;
    m_workbench.chooseFile = [this](int kind) { return ChooseFile(kind); };
    m_workbench.addMessages = [this](const MessageList& rows) { dockMessages->addMessages(rows); };

    quitrule::watch(this);
    m_recovery = std::make_unique<Recovery>(m_workbench);
    // The user must not believe the texts are kept when they are not.
    connect(m_recovery.get(), &Recovery::snapshotsFail, this, [this](const QString& reason) {
        noteRecovery(MessageRow::Kind::Warning,
                     QStringLiteral("復元用の保存に失敗しました: %1 (保存し直すまで、異常終了すると"
                                    "変更が失われます。保存は続けて試みます)")
                         .arg(reason));
    });
    connect(m_recovery.get(), &Recovery::snapshotsWork, this, [this] {
        noteRecovery(MessageRow::Kind::Message, QStringLiteral("復元用の保存がまたできるようになりました。"));
    });
    connect(txtXML, &TextPane::changed, m_recovery.get(), &Recovery::xmlTextChanged);
    connect(txtXSL, &TextPane::changed, m_recovery.get(), &Recovery::xslTextChanged);
    // Saving or opening clears a flag or changes a path without changing a text.
    for (QMenu* menu : {mnuFile, mnuTran})
        for (QAction* a : menu->actions())
            connect(a, &QAction::triggered, m_recovery.get(), &Recovery::noteChange);

    // Client area 7665 x 5220 twips at the place the system chooses.
    resize(twipsToPx(7665), twipsToPx(5220) + menuBar()->sizeHint().height());
    m_conveniences = new WindowConveniences(this);
    m_transform = new TransformCommand(*this, this);
    connect(m_transform, &TransformCommand::aboutToRun, this, &frmMain::aboutToTransform);
    m_live = new LiveRun(*this, this);
    buildDebugger();
    buildInsight();
    installMenuKeys(this, {{QKeySequence(Qt::ALT | Qt::Key_F), mnuFile},
                           {QKeySequence(Qt::ALT | Qt::Key_T), mnuTran},
                           {QKeySequence(Qt::ALT | Qt::Key_V), mnuView},
                           {QKeySequence(Qt::ALT | Qt::Key_H), m_conveniences->mnuHelp}});

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Logging off must not discard unsaved text without the question.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& sm) {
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
    transform::forgetSource(m_xmlGeneration);
    delete m_result.data();
}

frmDebug* frmMain::resultWindow()
{
    if (!m_result) {
        m_result = new frmDebug();
        quitrule::watch(m_result);
        connect(m_result->preview, &ResultPreview::requestRefused, this, &frmMain::refusedRequest);
    }
    return m_result;
}

int frmMain::twipsToPx(double twips) const
{
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    return int(std::lround(twips * dpi / 1440.0));
}

double frmMain::pxToTwips(int px) const
{
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    return double(px) * 1440.0 / dpi;
}

double frmMain::outerWidthTwips() const
{
    const int frame = frameGeometry().width() - geometry().width();
    return pxToTwips(width() + std::max(0, frame));
}

double frmMain::clientHeightTwips() const
{
    return pxToTwips(m_client ? m_client->height() : height());
}

void frmMain::placeTwips(QWidget* w, double left, double top, double width, double height)
{
    // A size the toolkit cannot take (a tiny or minimised window) keeps the former one.
    QRect g = w->geometry();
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
    const QFont paneFont = TextPane::paneFont();

    txtXML = new TextPane(m_client);
    guardPaneKeys(txtXML);
    txtXML->setObjectName(QStringLiteral("txtXML"));
    txtXML->setAccessibleName(QStringLiteral("XML"));
    txtXML->setFont(paneFont);
    txtXML->setEnterConsumed(true);
    editor::attach(txtXML, editor::Highlight::Xml);

    // Created before the frame so that the frame lies above it where the two overlap: the
    // handle answers the mouse only in the strip between the XML pane and the frame.
    imgSplitter = new SplitterHandle(this, m_client);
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
    m_splitLeft = 3180;
    m_barLeft = 7500;

    m_xmlGeneration = transform::newSourceGeneration();
    m_names = std::make_unique<transform::NameCollector>();
    m_namesTimer = new QTimer(this);
    m_namesTimer->setSingleShot(true);
    m_namesTimer->setInterval(kNamesDelayMs);
    connect(m_namesTimer, &QTimer::timeout, this, [this] { collectDocumentNames(); });
    m_completion = new CompletionList(
        txtXSL, [this] { return m_names->names(); },
        {[this] {
             QStringList titles;
             for (int i = 0; i < cmbXSL->count(); ++i)
                 titles.append(cmbXSL->itemText(i));
             return titles;
         },
         [this](const QString& title, qsizetype replacing) {
             insertKeyword(cmbXSL->findText(title), replacing);
         }});
    m_completion->setObjectName(QStringLiteral("completion"));

    connect(txtXML, &TextPane::changed, this, [this] {
        mblnXMLChanged = true;
        transform::forgetSource(m_xmlGeneration);
        m_xmlGeneration = transform::newSourceGeneration();
        m_namesTimer->start();
    });
    connect(txtXSL, &TextPane::changed, this, [this] { mblnXSLChanged = true; });
    connect(txtXML, &TextPane::enterPressed, this, [this] { InsertIndentedNewLine(txtXML); });
    connect(txtXSL, &TextPane::enterPressed, this, [this] { InsertIndentedNewLine(txtXSL); });
    connect(cmbXSL, qOverload<int>(&QComboBox::activated), this, [this](int) { cmbXSL_Click(); });
    connect(cmdInsert, &QPushButton::clicked, this, [this] { cmdInsert_Click(); });
    connect(imgSplitter, &SplitterHandle::pressed, this, [this] { startSplitterDrag(); });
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
    dockXPath = new XPathDock(
        [this] { return txtXML->textUtf8(); }, [this] { return m_xmlGeneration; },
        [this](const QString& label, const QString& cancelCaption, const QFuture<void>& work) {
            return dialogs().waitWithProgress(this, label, cancelCaption, work);
        },
        this);
    dockXPath->setDocumentPath([this] { return mstrXMLPath; });
    RulesPanes rulesPanes;
    rulesPanes.xmlText = [this] { return txtXML->textUtf8(); };
    rulesPanes.xmlCaret = [this] { return txtXML->toBytes(txtXML->selStart()); };
    rulesPanes.xmlGeneration = [this] { return m_xmlGeneration; };
    rulesPanes.xslText = [this] { return txtXSL->textUtf8(); };
    rulesPanes.xslPath = [this] { return mstrXSLPath; };
    rulesPanes.showXslLine = [this](qsizetype line) { showXslLine(line); };
    dockRules = new RulesDock(std::move(rulesPanes), this);
    for (QDockWidget* dock : {static_cast<QDockWidget*>(dockParameters),
                              static_cast<QDockWidget*>(dockXPath),
                              static_cast<QDockWidget*>(dockRules)}) {
        addDockWidget(Qt::BottomDockWidgetArea, dock);
        dock->hide();
        mnuView->addAction(dock->toggleViewAction());
    }
    connect(txtXSL, &TextPane::changed, dockParameters, &ParameterDock::stylesheetChanged);
    connect(dockXPath, &XPathDock::lineActivated, this, &frmMain::showXmlLine);
    connect(txtXML, &TextPane::changed, dockRules, &RulesDock::panesChanged);
    connect(txtXSL, &TextPane::changed, dockRules, &RulesDock::panesChanged);
    new XmlPaneMenuFilter(this, txtXML);
}

void frmMain::buildDebugger()
{
    DebugHost host;
    host.window = this;
    host.xmlPane = txtXML;
    host.xslPane = txtXSL;
    host.xslPath = [this] { return mstrXSLPath; };
    host.request = [this] { return m_transform->request(); };
    host.beforeRun = [this] { m_recovery->snapshotBeforeTransform(); };
    host.showOutcome = [this](transform::RunResult result) {
        m_transform->show(result, TransformCommand::kCtrlG);
    };
    host.showPartialOutput = [this](QByteArray utf8) {
        frmDebug* result = resultWindow();
        result->showWindow();
        result->showOutputUtf8(std::move(utf8), xml::OutputMethod::Xml, mstrXMLPath, mstrXSLPath,
                               m_programFolder);
        result->setWindowTitle(QStringLiteral("出力結果 - 途中の出力"));
    };
    host.waitWithProgress = [this](const QString& label, const QString& cancelCaption,
                                   const QFuture<void>& work) {
        return dialogs().waitWithProgress(this, label, cancelCaption, work);
    };
    host.plainRun = mnuTranslate;
    m_debugger = new DebugController(std::move(host), this);
    // After the three entries of old: a separator, the debug run, the toggle.
    mnuTran->addSeparator();
    mnuTran->addAction(m_debugger->actDebugRun);
    mnuTran->addAction(m_debugger->actToggleBreakpoint);
    mnuTran->addSeparator();
    for (QAction* a : {m_debugger->actStepInto, m_debugger->actStepOver, m_debugger->actStepOut,
                       m_debugger->actRunToCursor, m_debugger->actStop})
        mnuTran->addAction(a);
    for (QDockWidget* dock : {static_cast<QDockWidget*>(m_debugger->dockBreakpoints),
                              static_cast<QDockWidget*>(m_debugger->dockCallStack),
                              static_cast<QDockWidget*>(m_debugger->dockVariables),
                              static_cast<QDockWidget*>(m_debugger->dockWatch)}) {
        addDockWidget(Qt::BottomDockWidgetArea, dock);
        dock->hide();
        mnuView->addAction(dock->toggleViewAction());
    }
}

void frmMain::buildInsight()
{
    InsightWindow insight;
    insight.window = this;
    insight.runMenu = mnuTran;
    // Between デバッグ実行 and ブレークポイントの切り替え.
    insight.runMenuBefore = m_debugger->actToggleBreakpoint;
    insight.viewMenu = mnuView;
    insight.stylesheetPane = txtXSL;
    insight.run = [this](transform::Record record,
                         const std::vector<std::shared_ptr<xml::hooks::Observer>>& observers,
                         const std::function<void(const transform::RunResult&)>& inspect) {
        if (m_transform->isRunning())
            return false;
        emit aboutToTransform();
        m_recovery->snapshotBeforeTransform();
        // Ctrl+G's own request, with the recorders following it.
        transform::RunRequest request = m_transform->request();
        request.record = record;
        for (const auto& o : observers)
            request.observers.push_back(o.get());
        std::unique_ptr<transform::TransformJob> job = m_transform->start(std::move(request));
        // A stopped run ends on the worker alone: its recorders stay until it has.
        job->future().then([keep = observers](const transform::RunResult&) {});
        const QFuture<void> work(job->future());
        if (!transform::waitLikeARun(work, QStringLiteral("変換中です…"),
                                     [this](const QString& label, const QString& cancel,
                                            const QFuture<void>& w) {
                                         return dialogs().waitWithProgress(this, label, cancel, w);
                                     })) {
            job->stop();
            return false;
        }
        transform::RunResult result = job->result();
        if (result.kind == transform::RunResult::Kind::Stopped)
            return false;
        if (inspect)
            inspect(result);
        const bool output = result.kind == transform::RunResult::Kind::Output;
        m_transform->show(result, TransformCommand::kCtrlG);
        return output;
    };
    insight.resultPane = [this]() -> QsciScintilla* {
        frmDebug* r = existingResultWindow();
        return r ? r->txtResult : nullptr;
    };
    insight.stylesheetText = [this] { return txtXSL->text(); };
    insight.longLineView = [this]() -> QWidget* {
        frmDebug* r = existingResultWindow();
        return r ? r->longLineView() : nullptr;
    };
    insight.longLineCaretByte = [this]() -> qsizetype {
        frmDebug* r = existingResultWindow();
        LongLineView* v = r ? r->longLineView() : nullptr;
        return v ? editing::byteOffsetOf(v->utf8(), v->caretSelStart()) : 0;
    };
    insight.showStylesheetLine = [this](qsizetype line) { showXslLine(line); };
    insight.showSourceLine = [this](qsizetype line) { editor::goToLine(txtXML)->goTo(line, 1); };
    m_insight = new InsightRuns(std::move(insight), this);
    // Any other run replaces the output the map was made for.
    connect(m_transform, &TransformCommand::aboutToRun, m_insight, &InsightRuns::forgetOutputMap);
}

QMenu* frmMain::createXmlPaneMenu()
{
    QMenu* menu = txtXML->createStandardContextMenu();
    menu->addSeparator();
    QAction* copy = menu->addAction(QStringLiteral("XPathをコピー"));
    copy->setObjectName(QStringLiteral("mnuCopyXPath"));
    connect(copy, &QAction::triggered, this, &frmMain::copyXPathAtCaret);
    QAction* rules = menu->addAction(QStringLiteral("テンプレートの一致を表示"));
    rules->setObjectName(QStringLiteral("mnuShowRules"));
    connect(rules, &QAction::triggered, this, [this] {
        dockRules->show();
        dockRules->raise();
        dockRules->showRulesAtCaret();
    });
    return menu;
}

void frmMain::copyXPathAtCaret()
{
    const QString path = editing::elementPathAt(txtXML->text(), txtXML->selStart());
    if (!path.isEmpty())
        QGuiApplication::clipboard()->setText(path);
}

void frmMain::showXslLine(qsizetype line)
{
    editor::goToLine(txtXSL)->goTo(line, 1);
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
    dockMessages = new MessagePanel(this);
    dockMessages->setAllowedAreas(Qt::BottomDockWidgetArea);
    addDockWidget(Qt::BottomDockWidgetArea, dockMessages);
    // Hidden until asked for: the panes keep the window's whole client area.
    dockMessages->setVisible(
        appSettings().value(QStringLiteral("messages/visible"), false).toBool());
    connect(dockMessages, &MessagePanel::messageActivated, this,
            [this](const MessageRow& row) { goToMessage(row); });

    mnuViewMessages = dockMessages->toggleViewAction();
    mnuViewMessages->setText(QStringLiteral("メッセージ"));
    mnuViewMessages->setObjectName(QStringLiteral("mnuViewMessages"));
    mnuView->addAction(mnuViewMessages);
    connect(mnuViewMessages, &QAction::toggled, this, [](bool shown) {
        appSettings().setValue(QStringLiteral("messages/visible"), shown);
    });

    // Window-wide, but not in a menu: the keys work with the panel hidden too.
    mnuNextMessage = new QAction(this);
    mnuNextMessage->setObjectName(QStringLiteral("mnuNextMessage"));
    mnuNextMessage->setShortcut(QKeySequence(Qt::Key_F8));
    mnuPreviousMessage = new QAction(this);
    mnuPreviousMessage->setObjectName(QStringLiteral("mnuPreviousMessage"));
    mnuPreviousMessage->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    addAction(mnuNextMessage);
    addAction(mnuPreviousMessage);
    connect(mnuNextMessage, &QAction::triggered, this, [this] { dockMessages->step(1); });
    connect(mnuPreviousMessage, &QAction::triggered, this, [this] { dockMessages->step(-1); });
}

void frmMain::showMessages(MessageList rows)
{
    m_refusedShown.clear();
    txtXML->clearMarks();
    txtXSL->clearMarks();
    int marked[2] = {0, 0};
    for (const MessageRow& r : rows) {
        if (r.line <= 0 || r.kind == MessageRow::Kind::Message
            || (r.target != MessageRow::Target::Xml && r.target != MessageRow::Target::Xsl))
            continue;
        const bool xml = r.target == MessageRow::Target::Xml;
        if (marked[xml]++ < MessageModel::kShownRows)
            (xml ? txtXML : txtXSL)
                ->markLine(r.line - 1,
                           r.kind == MessageRow::Kind::Error ? TextPane::Mark::Error
                                                             : TextPane::Mark::Warning,
                           r.text.left(MessageModel::kShownText));
    }
    dockMessages->setMessages(std::move(rows));
}

void frmMain::goToMessage(const MessageRow& row)
{
    TextPane* pane = row.target == MessageRow::Target::Xml ? txtXML
        : row.target == MessageRow::Target::Xsl            ? txtXSL
                                                           : nullptr;
    if (!pane)
        return;
    if (row.line > 0)
        editor::goToLine(pane)->goTo(row.line, std::max<qsizetype>(row.column, 1));
    pane->setFocus(Qt::OtherFocusReason);
    // The view that asked may take the focus back while its click ends.
    QTimer::singleShot(0, pane, [pane] { pane->setFocus(Qt::OtherFocusReason); });
}

void frmMain::refusedRequest(const QUrl& url)
{
    // A page rendered again asks again: one row per address and run.
    const QString address = url.toString();
    if (m_refusedShown.contains(address))
        return;
    m_refusedShown.insert(address);
    MessageRow row;
    row.kind = MessageRow::Kind::Warning;
    row.target = MessageRow::Target::Output;
    row.text = QStringLiteral("外部への要求を拒否しました: ") + address;
    dockMessages->addMessages({row});
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool frmMain::initialize()
{
    QDir::setCurrent(m_programFolder);
    cmbXSL->addItem(QString());
    mstrKeywordXML.assign(kKeywordCacheSize, QString());
    return loadKeywordDictionary();
}

void frmMain::noteRecovery(MessageRow::Kind kind, const QString& text)
{
    MessageRow row;
    row.kind = kind;
    row.target = MessageRow::Target::File;
    row.file = m_recovery->filePath();
    row.text = text;
    dockMessages->addMessages({row});
    dockMessages->show();
}

void frmMain::offerRecovery()
{
    m_recovery->start();
    // A restore sets the paths after the texts: the title names the restored files now, not
    // at the next command.
    m_conveniences->updateTitle();
}

bool frmMain::loadKeywordDictionary()
{
    const auto keywords = dictionary::loadAtStartup(m_programFolder, [this](const QString& preset) {
        return dialogs().inputBox(
            this, QStringLiteral("構文テキスト(xsldic.xml)の場所を指定してください。"), QString(),
            preset);
    });
    if (!keywords)
        return false;
    for (const dictionary::Keyword& k : *keywords) {
        cmbXSL->addItem(k.title);
        const auto index = std::size_t(cmbXSL->count() - 1);
        // The cache grows with the list: a dictionary may hold more than 200 keywords.
        if (index >= mstrKeywordXML.size())
            mstrKeywordXML.resize(index + 1);
        mstrKeywordXML[index] = k.record;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Closing

bool frmMain::queryClose()
{
    if (!(mblnXMLChanged || mblnXSLChanged))
        return true;
    return dialogs().okCancel(this, QString::fromUtf8(kCloseQuestion));
}

void frmMain::closeEvent(QCloseEvent* e)
{
    if (m_closeMode == CloseMode::KeepTexts) {
        m_recovery->keepForNextStart();
        e->accept();
        return;
    }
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
    if (m_quitting)
        return;
    m_quitting = true;
    m_quitExitCode = exitCode;
    m_closeMode = CloseMode::KeepTexts;
    m_recovery->keepForNextStart();
    QCoreApplication::exit(exitCode);
}

bool frmMain::commitSessionData(bool mayAsk)
{
    if (!(mblnXMLChanged || mblnXSLChanged))
        return true;
    // Written before the question: a session manager may not wait for the answer.
    m_recovery->snapshotNow();
    m_recovery->waitForWrites();
    if (!mayAsk) {
        // Nobody to ask: the snapshot answers for the texts, offered at the next start.
        const bool onDisk = m_recovery->isActive() && m_recovery->lastWriteSucceeded()
            && QFileInfo::exists(m_recovery->filePath());
        if (onDisk)
            m_closeMode = CloseMode::KeepTexts;
        return onDisk;
    }
    if (!dialogs().okCancel(this, QString::fromUtf8(kCloseQuestion)))
        return false;
    m_recovery->keepDiscarded();
    m_recovery->discard();
    m_closeMode = CloseMode::Confirmed;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Layout and splitter

void frmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    SizeControls(m_splitLeft);
}

void frmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (m_resizing)
        return;
    m_resizing = true;
    const double W = outerWidthTwips();
    if (W < layout::kLeastMargin) {
        const int frame = std::max(0, frameGeometry().width() - geometry().width());
        const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
        const int least = int(std::ceil(layout::kLeastMargin * dpi / 1440.0));
        resize(std::max(1, least - frame), height());
    }
    m_resizing = false;
    SizeControls(m_splitLeft);
}

void frmMain::SizeControls(double x)
{
    const layout::Layout l = layout::sizeControls(outerWidthTwips(), clientHeightTwips(), x);
    m_splitLeft = l.split;
    placeTwips(txtXML, l.txtXML.left, l.txtXML.top, l.txtXML.width, l.txtXML.height);
    placeTwips(imgSplitter, l.imgSplitter.left, l.imgSplitter.top, l.imgSplitter.width,
               l.imgSplitter.height);
    placeTwips(fraBase, l.fraBase.left, l.fraBase.top, l.fraBase.width, l.fraBase.height);
    placeTwips(txtXSL, l.txtXSL.left, l.txtXSL.top, l.txtXSL.width, l.txtXSL.height);
    placeTwips(txtDescription, 0, 360, l.txtDescriptionWidth, 1515);
}

void frmMain::startSplitterDrag()
{
    layout::Rect handle {m_splitLeft, 0, layout::kHandleWidth, clientHeightTwips()};
    const layout::Rect bar = layout::dragBarAtStart(handle);
    m_barLeft = bar.left;
    placeTwips(picSplitter, bar.left, bar.top, bar.width, bar.height);
    picSplitter->show();
    picSplitter->raise();
    mblnSplitterMoving = true;
    if (isEnabled())
        tmrActiveCheck->start();
    else
        tmrActiveCheck->stop();
}

void frmMain::moveSplitterBar(double mouseXTwips)
{
    m_barLeft = layout::barLeftFor(outerWidthTwips(), mouseXTwips + m_splitLeft);
    QRect g = picSplitter->geometry();
    g.moveLeft(twipsToPx(m_barLeft));
    picSplitter->setGeometry(g);
}

void frmMain::EndSplitterDrag()
{
    SizeControls(m_barLeft);
    picSplitter->hide();
    tmrActiveCheck->stop();
    mblnSplitterMoving = false;
}

void frmMain::tmrActiveCheck_Timer()
{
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
    const TextPane::CaretContext ctx = pane->caretContext();
    TextEdit edit = editing::insertIndentedNewLine(ctx.text, ctx.caret);
    edit.position += ctx.offset;
    edit.caret += ctx.offset;
    pane->applyEdit(edit);
}

void frmMain::mnuReplaceTab_Click()
{
    for (TextPane* pane : {txtXML, txtXSL})
        pane->setText(editing::replaceLeadingTabs(pane->text()));
}

void frmMain::cmbXSL_Click()
{
    const int index = cmbXSL->currentIndex();
    if (index < 0 || cmbXSL->itemText(index).isEmpty())
        return;
    txtDescription->setText(dictionary::descriptionText(mstrKeywordXML.at(std::size_t(index))));
}

void frmMain::cmdInsert_Click()
{
    const int index = cmbXSL->currentIndex();
    if (index < 0 || cmbXSL->itemText(index).isEmpty())
        return;
    insertKeyword(index);
}

void frmMain::insertKeyword(int index, qsizetype replacing)
{
    if (index < 0 || std::size_t(index) >= mstrKeywordXML.size())
        return;
    const QString snippet = dictionary::snippetOf(mstrKeywordXML.at(std::size_t(index)));
    TextPane::CaretContext ctx = txtXSL->caretContext();
    // The typed word lies on the caret's line; a snippet that brings its own "<" also takes
    // the place of the one typed in front of the word.
    replacing = std::clamp<qsizetype>(replacing, 0, ctx.caret);
    if (replacing > 0 && snippet.startsWith(u'<') && ctx.caret > replacing
        && ctx.text[ctx.caret - replacing - 1] == u'<')
        ++replacing;
    ctx.text.remove(ctx.caret - replacing, replacing);
    ctx.caret -= replacing;
    TextEdit edit = dictionary::insertSnippet(ctx.text, ctx.caret, snippet);
    edit.removed += replacing;
    edit.position += ctx.offset;
    edit.caret += ctx.offset;
    txtXSL->applyEdit(edit);
}

void frmMain::collectDocumentNames(QByteArray utf8)
{
    m_namesTimer->stop();
    if (!m_names->isCurrent(m_xmlGeneration))
        m_names->collect(utf8.isNull() ? txtXML->textUtf8() : std::move(utf8), m_xmlGeneration);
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
