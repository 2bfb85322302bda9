// What tests and benchmarks reach of the main window's controls and menus, which are its own
// otherwise: controls(w).txtXML is w's XML pane.
#pragma once

#include "gui/main/frmMain.h"

// Gives tests direct access to the window's own widgets and actions by holding references to its
// pointer members, not copies of the pointers. A read through it therefore sees what the window
// holds at that moment, and an assignment would change the window itself. It owns nothing and must
// not be used after the window is destroyed.
struct frmMainTestAccess {
    // Binding does not read the pointers, so this works before they are set; only following one
    // needs the control to exist. A reference has to be bound here, so a new member needs both a
    // declaration and an initializer.
    explicit frmMainTestAccess(frmMain& w)
        : txtXML(w.txtXML),
          fraBase(w.fraBase),
          cmbXSL(w.cmbXSL),
          cmdInsert(w.cmdInsert),
          txtDescription(w.txtDescription),
          txtXSL(w.txtXSL),
          imgSplitter(w.imgSplitter),
          picSplitter(w.picSplitter),
          tmrActiveCheck(w.tmrActiveCheck),
          dockMessages(w.dockMessages),
          mnuFile(w.mnuFile),
          mnuXMLOpen(w.mnuXMLOpen),
          mnuXMLSaveWithName(w.mnuXMLSaveWithName),
          mnuXSLOpen(w.mnuXSLOpen),
          mnuXSLSave(w.mnuXSLSave),
          mnuOpenDiscarded(w.mnuOpenDiscarded),
          mnuFormClose(w.mnuFormClose),
          mnuTran(w.mnuTran),
          mnuReplaceTab(w.mnuReplaceTab),
          mnuLoadTemplate(w.mnuLoadTemplate),
          mnuTranslate(w.mnuTranslate),
          mnuView(w.mnuView),
          mnuViewMessages(w.mnuViewMessages),
          mnuNextMessage(w.mnuNextMessage),
          mnuPreviousMessage(w.mnuPreviousMessage),
          dockParameters(w.dockParameters),
          dockXPath(w.dockXPath),
          dockRules(w.dockRules)
    { }

    TextPane*& txtXML;
    QFrame*& fraBase;
    QComboBox*& cmbXSL;
    QPushButton*& cmdInsert;
    TextPane*& txtDescription;
    TextPane*& txtXSL;
    SplitterHandle*& imgSplitter;
    QFrame*& picSplitter;
    QTimer*& tmrActiveCheck;
    MessagePanel*& dockMessages;

    QMenu*& mnuFile;
    QAction*& mnuXMLOpen;
    QAction*& mnuXMLSaveWithName;
    // The parentheses make this a reference to the whole array of two; without them it would be an
    // array of references, which C++ forbids. Index it as usual: mnuXSLSave[0] is the action the
    // recovery child triggers to save.
    QAction* (&mnuXSLOpen)[2];
    QAction* (&mnuXSLSave)[2];
    QAction*& mnuOpenDiscarded;
    QAction*& mnuFormClose;
    QMenu*& mnuTran;
    QAction*& mnuReplaceTab;
    QAction*& mnuLoadTemplate;
    QAction*& mnuTranslate;
    QMenu*& mnuView;
    QAction*& mnuViewMessages;
    QAction*& mnuNextMessage;
    QAction*& mnuPreviousMessage;

    ParameterDock*& dockParameters;
    XPathDock*& dockXPath;
    RulesDock*& dockRules;
};

// The returned object may be a temporary, as in controls(w).txtXML->setText(...), because its
// references lead to w and not to the temporary.
inline frmMainTestAccess controls(frmMain& w)
{
    return frmMainTestAccess(w);
}
