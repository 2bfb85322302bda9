// The result window: the output of the last successful application, editable, savable.
#pragma once

#include <QMainWindow>

class QAction;
class QMenu;
class TextPane;

class frmDebug : public QMainWindow {
    Q_OBJECT
public:
    // The one shared result window: created on first use and again after the user closed it.
    static frmDebug* instance();
    static frmDebug* existing();  // nullptr while there is none

    // Opens the window without making it modal and brings it to the front.
    void showWindow();

    TextPane* txtResult = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuSave = nullptr;

    void mnuSave_Click();

private:
    explicit frmDebug(QWidget* parent = nullptr);
};
