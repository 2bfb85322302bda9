/*
 * Shows a file in a read-only pane in a window of its own with the arrow on one line, keeping the
 * loaded text so that another call for the same url only moves the arrow.
 */
#include "gui/debug/ModuleViewer.h"

#include "gui/debug/DebugMarks.h"
#include "gui/panes/TextPane.h"

#include <QFile>
#include <QUrl>
#include <QVBoxLayout>

ModuleViewer::ModuleViewer(QWidget* parent)
    : QWidget(parent, Qt::Window), m_pane(new TextPane(this)), m_marks(new DebugMarks(m_pane))
{
    setObjectName(QStringLiteral("frmModuleViewer"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pane);
    m_pane->setReadOnly(true);
    resize(640, 480);
}

bool ModuleViewer::show(const QString& url, qsizetype line)
{
    if (url != m_url) {
        const QUrl u(url);
        QFile f(u.isLocalFile() ? u.toLocalFile() : url);
        // On failure the pane and m_url keep the former module.
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // Scintilla refuses changes from code too while read-only.
        m_pane->setReadOnly(false);
        m_pane->setUtf8WithoutUndo(f.readAll());
        m_pane->finishFill();
        m_pane->setReadOnly(true);
        m_url = url;
        setWindowTitle(QStringLiteral("%1 (読み取り専用)").arg(u.fileName()));
    }
    // Comes after the fill, because setCurrent draws no arrow beyond the end of the text.
    m_marks->setCurrent(line);
    QWidget::show();
    raise();
    return true;
}
