// The main window's state that the commands and recovery share: the two panes, the files they
// came from, whether they hold unsaved changes, and the keyword cache.
#pragma once

#include "core/ui/MessageList.h"
#include "core/ui/PaneText.h"

#include <QString>

#include <functional>
#include <vector>

class QObject;

struct Workbench {
    PaneText* txtXML = nullptr;
    PaneText* txtXSL = nullptr;
    QObject* owner = nullptr;  // the window the commands' boxes belong to
    QString programFolder;
    // A file chooser preset (see files::ChooseFile); the empty string when cancelled.
    std::function<QString(int kind)> chooseFile;
    // Adds rows to the messages panel, when there is one.
    std::function<void(const MessageList&)> addMessages;

    QString mstrXSLPath;
    QString mstrXMLPath;
    bool mblnXSLChanged = false;
    bool mblnXMLChanged = false;
    bool mblnSplitterMoving = false;
    // Per keyword list entry, the keyword's record; index 0 is the blank entry.
    std::vector<QString> mstrKeywordXML;

    bool hasUnsavedChanges() const { return mblnXMLChanged || mblnXSLChanged; }
};
