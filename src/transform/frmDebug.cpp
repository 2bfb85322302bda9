/*
 * Holds the single result window, which is built on demand, destroyed on closing and built anew at
 * the next request.
 */
#include "transform/frmDebug.h"

#include "app/Dialogs.h"
#include "app/TextPane.h"
#include "files/FileChooser.h"
#include "transform/ResultFile.h"

#include <QAction>
#include <QMenuBar>
#include <QPointer>

namespace {
// Becomes null by itself once the window is deleted, so instance() never returns a dead one.
QPointer<frmDebug> g_instance;
}

frmDebug* frmDebug::instance()
{
    if (!g_instance)
        g_instance = new frmDebug();
    return g_instance;
}

frmDebug* frmDebug::existing()
{
    return g_instance;
}

frmDebug::frmDebug(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("出力結果"));
    mnuFile = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ"));
    mnuSave = mnuFile->addAction(QStringLiteral("名前を付けて保存"));
    mnuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(mnuSave, &QAction::triggered, this, &frmDebug::mnuSave_Click);

    // The central widget always covers the whole client area.
    txtResult = new TextPane(this);
    setCentralWidget(txtResult);
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    // 1440 units make an inch: at 96 dpi, 7665 by 5220 becomes 511 by 348 pixels, with the menu
    // bar's height added.
    resize(7665 * dpi / 1440, 5220 * dpi / 1440 + menuBar()->sizeHint().height());
}

void frmDebug::showWindow()
{
    // show() alone would leave a minimized window minimized.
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
    // With no path, nothing is written and no message appears.
    if (path.isEmpty())
        return;
    const transform::ResultFileStatus st = transform::writeResultFile(path, txtResult->text());
    if (!st.ok)
        dialogs().information(this, st.description);
}
