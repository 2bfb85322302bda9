// What the docks and attachments of the main window (the live run, the conveniences, the
// parameters, XPath and messages docks) reach of it: the panes, the workbench state, the
// commands they share. The main window is the one implementation; a feature never includes
// its header.
#pragma once

#include "core/transform/RunRequest.h"
#include "core/ui/MessageList.h"
#include "core/ui/Workbench.h"

#include <QByteArray>
#include <QString>

class QAction;
class QMainWindow;
class QMenu;
class Recovery;
class TextPane;
class TransformCommand;
class frmDebug;

class Workspace {
public:
    // The window the features' boxes, docks and remembered geometry belong to.
    virtual QMainWindow* mainWindow() = 0;
    virtual TextPane* xmlPane() const = 0;
    virtual TextPane* xslPane() const = 0;
    // The files, the change flags and the keyword records the commands share.
    virtual Workbench& workbench() = 0;
    virtual QString programFolder() const = 0;
    virtual Recovery& recovery() = 0;
    // Names the XML pane's current text for the worker's kept document.
    virtual quint64 xmlGeneration() const = 0;
    // The values the parameters dock gives the stylesheet's top-level parameters.
    virtual transform::ParameterList parameters() const = 0;

    // The window's layout: the splitter's place in twips, and laying the controls out for one.
    virtual double splitPosition() const = 0;
    virtual void SizeControls(double x) = 0;

    // Ctrl+G and what the live run shares of it.
    virtual TransformCommand& transformCommand() = 0;
    // The 変換 menu and its 変換 command, beside which the live run puts its own.
    virtual QMenu* transformMenu() const = 0;
    virtual QAction* transformAction() const = 0;
    // The ファイル menu and its entry for discarded texts, above which recent files go.
    virtual QMenu* fileMenu() const = 0;
    virtual QAction* openDiscardedAction() const = 0;
    // The result window: created on first use and again after the user closed it;
    // existingResultWindow() is nullptr while there is none.
    virtual frmDebug* resultWindow() = 0;
    virtual frmDebug* existingResultWindow() const = 0;

    // The rows to the messages panel and the panes' margin marks, replacing the last run's.
    virtual void showMessages(MessageList rows) = 0;
    // The pane a message names gets the focus, the caret its place.
    virtual void goToMessage(const MessageRow& row) = 0;
    // The XML pane's names for the completion list: from utf8 when given (the pane's text as
    // it stands), else from a copy of the pane.
    virtual void collectDocumentNames(QByteArray utf8 = QByteArray()) = 0;
    // Files dropped or named: stylesheets into the XSL pane, anything else into the XML pane.
    virtual void openFiles(const QStringList& paths) = 0;

protected:
    ~Workspace() = default;
};
