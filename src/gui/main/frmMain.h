// The main window: the XML pane on the left, the keyword list and the stylesheet pane on the
// right, a splitter handle between them.
#pragma once

#include "core/ui/Workbench.h"
#include "gui/main/SplitterHandle.h"
#include "gui/main/Workspace.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QMenu;
class QPushButton;
class QTimer;
class CompletionList;
class LiveRun;
class QUrl;
class MessagePanel;
class MessagesAttachment;
class XmlPaneMenu;
class ParameterDock;
class Recovery;
class TextPane;
class TransformCommand;
class XPathDock;
class DebugController;
class InsightRuns;
class KeywordList;
namespace xml::hooks {
class Observer;
}
class RulesDock;
namespace transform {
class NameCollector;
}
#include "gui/result/frmDebug.h"

class WindowConveniences;

class frmMain : public QMainWindow, public Workspace {
    Q_OBJECT
public:
    // programFolder: where the executable and its data files live; empty means the folder of
    // the running executable.
    explicit frmMain(const QString& programFolder = QString(), QWidget* parent = nullptr);
    ~frmMain() override;

    // The start-up steps run before the window is first shown. False when the keyword
    // dictionary could not be read from anywhere: the program then ends without showing it.
    bool initialize();

    // Lays every control out for the split position x (twips).
    void SizeControls(double x) override;

    QString programFolder() const override { return m_programFolder; }
    double splitPosition() const override { return m_splitLeft; }
    // Recent files, what is remembered between starts, and the small aids around the panes.
    WindowConveniences& conveniences() { return *m_conveniences; }

    // After the window is shown: offers what an instance that died left unsaved, then keeps
    // this window's texts recoverable until it closes normally.
    void offerRecovery();
    Recovery& recovery() override { return *m_recovery; }

    // A termination signal: the texts are kept for the next start and the program ends with
    // exitCode, asking nothing.
    void quitKeepingTexts(int exitCode);
    // A termination signal came: the process is to end with quitExitCode(). Also set when the
    // signal came before the main event loop ran, which QCoreApplication::exit cannot end.
    bool quitRequested() const { return m_quitting; }
    int quitExitCode() const { return m_quitExitCode; }
    // The session ends (logout, shutdown): the texts are on disk before anything is asked, then
    // the close question is asked where that is allowed. False: the session end is to be
    // cancelled.
    bool commitSessionData(bool mayAsk);

    // Window state shared by the commands; the names below are the workbench's own members.
    Workbench& workbench() override { return m_workbench; }

    // The rest of what the features reach (see Workspace).
    QMainWindow* mainWindow() override { return this; }
    TextPane* xmlPane() const override { return txtXML; }
    TextPane* xslPane() const override { return txtXSL; }
    transform::ParameterList parameters() const override;
    TransformCommand& transformCommand() override { return *m_transform; }
    QMenu* transformMenu() const override { return mnuTran; }
    QAction* transformAction() const override { return mnuTranslate; }
    QMenu* fileMenu() const override { return mnuFile; }
    QAction* openDiscardedAction() const override { return mnuOpenDiscarded; }
    void showMessages(MessageList rows) override;

private:
    Workbench m_workbench;

public:
    QString& mstrXSLPath = m_workbench.mstrXSLPath;
    QString& mstrXMLPath = m_workbench.mstrXMLPath;
    bool& mblnXSLChanged = m_workbench.mblnXSLChanged;
    bool& mblnXMLChanged = m_workbench.mblnXMLChanged;
    bool& mblnSplitterMoving = m_workbench.mblnSplitterMoving;
    std::vector<QString>& mstrKeywordXML = m_workbench.mstrKeywordXML;

    // The result window: created by the first successful Ctrl+G and again after the user
    // closed it. existingResultWindow() is nullptr while there is none.
    frmDebug* resultWindow() override;
    frmDebug* existingResultWindow() const override { return m_result; }

    // The XML pane's context menu: the pane's own entries and "XPathをコピー". The caller owns it.
    QMenu* createXmlPaneMenu();
    // The path of the element at the XML pane's caret to the clipboard; nothing outside the
    // root element.
    void copyXPathAtCaret();
    // Puts the XML pane's caret at the start of line (1-based).
    void showXmlLine(qsizetype line);
    void showXslLine(qsizetype line);

    // Twips <-> pixels of this window's screen.
    int twipsToPx(double twips) const;
    double pxToTwips(int px) const;
    // W: outer width in twips (frame included); H: client height in twips.
    double outerWidthTwips() const;
    double clientHeightTwips() const;

    // Commands, public so that tests and the menus reach the same code.
    void mnuTranslate_Click();
    void mnuReplaceTab_Click();
    void cmbXSL_Click();
    void cmdInsert_Click();
    // Inserts the snippet of the keyword at `index` of cmbXSL as 挿入 does, in place of the
    // `replacing` characters in front of the caret (what was typed of it in the completion list).
    void insertKeyword(int index, qsizetype replacing = 0);
    void InsertIndentedNewLine(TextPane* pane);
    void mnuXMLOpen_Click();
    void mnuXMLSaveWithName_Click();
    void mnuXSLOpen_Click(int index);
    void mnuXSLSave_Click(int index);
    void mnuLoadTemplate_Click();
    void mnuOpenDiscarded_Click();
    // Files named on the command line: stylesheets (.xsl, .xslt) into the XSL pane, anything
    // else into the XML pane, as the open commands would.
    void openFiles(const QStringList& paths) override;
    QString ChooseFile(int kind);
    // How many keywords the dictionary gave the list.
    int keywordCount() const;
    // The pane a message names gets the focus, the caret its place.
    void goToMessage(const MessageRow& row) override;

    // The XML pane's names for the stylesheet pane's completion list: collected in the
    // background a moment after the pane stops changing and after every Ctrl+G.
    transform::NameCollector& documentNames() { return *m_names; }
    // From utf8 when given (the XML pane's text as it stands), else from a copy of the pane.
    void collectDocumentNames(QByteArray utf8 = QByteArray()) override;
    CompletionList* completionList() const { return m_completion; }

    // The debug run (F5), its breakpoints, stepping and docks.
    DebugController& debugger() { return *m_debugger; }

    // 自動実行: Ctrl+G by itself in the background after the panes stop changing.
    LiveRun& liveRun() { return *m_live; }
    // A Ctrl+G of the user is under way.
    bool isTransforming() const;
    quint64 xmlGeneration() const override { return m_xmlGeneration; }

signals:
    // Ctrl+G was asked for: emitted for every trigger, also one refused while a run is under
    // way.
    void aboutToTransform();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void buildMenus();
    void buildDocks();
    void buildMessagePanel();
    void startSplitterDrag();
    void moveSplitterBar(double mouseXTwips);
    void EndSplitterDrag();
    void tmrActiveCheck_Timer();
    void placeTwips(QWidget* w, double left, double top, double width, double height);
    bool queryClose();

    QString m_programFolder;
    std::unique_ptr<Recovery> m_recovery;
    WindowConveniences* m_conveniences = nullptr;
    QPointer<frmDebug> m_result;
    QWidget* m_client = nullptr;
    // Control places in twips, the layout's own record (pixels lose precision).
    double m_splitLeft = 3180;
    double m_barLeft = 7500;
    bool m_resizing = false;
    // How the next close ends: asked as usual, without a question because the user already
    // answered, or without a question with the texts kept for the next start.
    enum class CloseMode { Ask, Confirmed, KeepTexts } m_closeMode = CloseMode::Ask;
    bool m_quitting = false;
    int m_quitExitCode = 0;
    // Names the XML pane's text for the worker's kept document; new at every change.
    quint64 m_xmlGeneration = 0;
    std::unique_ptr<transform::NameCollector> m_names;
    QTimer* m_namesTimer = nullptr;
    CompletionList* m_completion = nullptr;
    std::unique_ptr<KeywordList> m_keywords;
    TransformCommand* m_transform = nullptr;
    MessagesAttachment* m_messages = nullptr;
    XmlPaneMenu* m_xmlMenu = nullptr;
    LiveRun* m_live = nullptr;
    DebugController* m_debugger = nullptr;
    InsightRuns* m_insight = nullptr;

    // The window's own; tests and benchmarks reach them through tests/frmMainTestAccess.h.
    friend struct frmMainTestAccess;
    // Controls.
    TextPane* txtXML = nullptr;
    QFrame* fraBase = nullptr;
    QComboBox* cmbXSL = nullptr;
    QPushButton* cmdInsert = nullptr;
    TextPane* txtDescription = nullptr;
    TextPane* txtXSL = nullptr;
    SplitterHandle* imgSplitter = nullptr;
    QFrame* picSplitter = nullptr;
    QTimer* tmrActiveCheck = nullptr;
    MessagePanel* dockMessages = nullptr;

    // Menus.
    QMenu* mnuFile = nullptr;
    QAction* mnuXMLOpen = nullptr;
    QAction* mnuXMLSaveWithName = nullptr;
    QAction* mnuXSLOpen[2] = {nullptr, nullptr};
    QAction* mnuXSLSave[2] = {nullptr, nullptr};
    QAction* mnuOpenDiscarded = nullptr;
    QAction* mnuFormClose = nullptr;
    QMenu* mnuTran = nullptr;
    QAction* mnuReplaceTab = nullptr;
    QAction* mnuLoadTemplate = nullptr;
    QAction* mnuTranslate = nullptr;
    QMenu* mnuView = nullptr;  // "表示": the docks
    QAction* mnuViewMessages = nullptr;
    QAction* mnuNextMessage = nullptr;      // F8
    QAction* mnuPreviousMessage = nullptr;  // Shift+F8

    // Docks, hidden until chosen in "表示".
    ParameterDock* dockParameters = nullptr;
    XPathDock* dockXPath = nullptr;
    RulesDock* dockRules = nullptr;
    // The traced and profiled runs, their docks and the output map.
};
