// The result window: the output of the last successful application, editable, savable.
#pragma once

#include <QMainWindow>

class QAction;
class QMenu;
class TextPane;

class frmDebug : public QMainWindow {
    Q_OBJECT
public:
    // Deletes itself when closed; the main window holds the one instance.
    explicit frmDebug(QWidget* parent = nullptr);

    // Opens the window without making it modal and brings it to the front.
    void showWindow();

    TextPane* txtResult = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuSave = nullptr;

    void mnuSave_Click();
};
