/*
 * Lists the secondary documents of one run in a menu, and opens or copies them on request. setRun
 * takes the run, hands its folder to the view and rebuilds the menu; a chosen entry goes through
 * open, which reads the file from that folder and passes its bytes back to the view. The shared
 * pointer keeps the folder alive meanwhile, so the entries stay readable at least until the next
 * setRun.
 */
#include "gui/result/WrittenFiles.h"

#include "core/transform/RunFolder.h"
#include "core/ui/DialogService.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// The part after the last dot decides, in any letter case: "A.HTM" gives Html, while "data.csv" or
// a name without a suffix falls through to Xml.
xml::OutputMethod methodOf(const QString& file)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return xml::OutputMethod::Html;
    if (suffix == QLatin1String("xhtml"))
        return xml::OutputMethod::Xhtml;
    if (suffix == QLatin1String("txt"))
        return xml::OutputMethod::Text;
    return xml::OutputMethod::Xml;
}

}  // namespace

WrittenFiles::WrittenFiles(RunView& view, QObject* parent)
    : QObject(parent), m_view(view), m_window(view.runWindow())
{
    QMainWindow* window = m_window;
    menu = new QMenu(QStringLiteral("書き出したファイル"), window);
    menu->setObjectName(QStringLiteral("mnuWrittenFiles"));
    window->menuBar()->addMenu(menu);
    menu->menuAction()->setVisible(false);
}

QStringList WrittenFiles::files() const
{
    return m_run ? m_run->written : QStringList();
}

void WrittenFiles::setRun(std::shared_ptr<transform::RunFolder> run)
{
    // A run with an empty list counts as no run, so a non-null m_run means at least one file for
    // the menu, open and offerToSave.
    m_run = run && !run->written.isEmpty() ? std::move(run) : nullptr;
    m_view.setRunFolder(m_run ? m_run->path() : QString());
    rebuildMenu();
}

void WrittenFiles::rebuildMenu()
{
    menu->clear();
    menu->menuAction()->setVisible(m_run != nullptr);
    if (!m_run)
        return;
    QAction* output = menu->addAction(QStringLiteral("変換の出力"));
    connect(output, &QAction::triggered, this, [this] { open(QString()); });
    menu->addSeparator();
    for (const QString& file : m_run->written) {
        QAction* a = menu->addAction(QDir::toNativeSeparators(file));
        // The name is captured by value, because the lambda outlives the loop's reference.
        connect(a, &QAction::triggered, this, [this, file] { open(file); });
    }
}

void WrittenFiles::open(const QString& file)
{
    if (!m_run)
        return;
    if (file.isEmpty()) {
        m_view.showRunOutput();
        return;
    }
    QFile in(QDir(m_run->path()).filePath(file));
    if (!in.open(QIODevice::ReadOnly)) {
        dialogs().information(m_window, in.errorString());
        return;
    }
    m_view.showRunFile(in.readAll(), methodOf(file));
}

void WrittenFiles::offerToSave(const QString& savedPath)
{
    if (!m_run)
        return;
    const QString folder = QFileInfo(savedPath).absolutePath();
    if (!dialogs().okCancel(
            m_window, QStringLiteral("変換で書き出した %1 個のファイルも %2 に保存しますか?")
                          .arg(m_run->written.size())
                          .arg(QDir::toNativeSeparators(folder))))
        return;
    const transform::CopyStatus st = transform::copyWrittenFiles(m_run->path(), m_run->written, folder);
    if (!st.ok)
        dialogs().information(m_window, st.description);
}
