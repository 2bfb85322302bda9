/*
 * Attaches itself to an existing workspace: the constructor adds menus, actions and shortcuts,
 * puts event filters on both panes and the window, and then applies the stored settings. After a
 * command of the file or transform menu, noteFiles reads the workbench's current paths and brings
 * the recent lists and the title up to date. The lists live in m_recent, indexed by Kind; restore
 * fills them, save writes them, and the recent menu is rebuilt from them. Focus events record the
 * pane used last, which decides what the pretty-print action rewrites. The workspace is held by
 * reference and must outlive this object.
 */
#include "gui/main/Conveniences.h"

#include "core/ui/Settings.h"

#include "core/files/DocumentCommands.h"
#include "core/files/FileChooser.h"
#include "core/transform/RunResult.h"
#include "core/ui/CommandLine.h"
#include "core/ui/DialogService.h"
#include "core/xml/XmlDocument.h"
#include "gui/main/Workspace.h"
#include "gui/panes/TextPane.h"
#include "gui/result/LongLineView.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>

#include <Qsci/qscilexer.h>

namespace {

// Indexed by Kind like m_recent, so the order must stay XML, then XSL.
const char* const kRecentKeys[] = {"recent/xml", "recent/xsl"};

// All or nothing: two local files and one web address give an empty list. The event filter takes
// an empty list as a drag that is not its concern and passes the event on.
QStringList droppedFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        files << url.toLocalFile();
    }
    return files;
}

}  // namespace

WindowConveniences::WindowConveniences(Workspace& w, QObject* parent) : QObject(parent), m_w(w)
{
    QMainWindow* window = w.mainWindow();
    mnuRecent = new QMenu(QStringLiteral("最近使ったファイル"), window);
    mnuRecent->setObjectName(QStringLiteral("mnuRecent"));
    w.fileMenu()->insertMenu(w.openDiscardedAction(), mnuRecent);
    // Both insertions go directly before the same action, so the separator ends up between the
    // recent menu and that action.
    w.fileMenu()->insertSeparator(w.openDiscardedAction());
    connect(mnuRecent, &QMenu::aboutToShow, this, &WindowConveniences::fillRecentMenu);

    mnuPrettyPrint = w.transformMenu()->addAction(QStringLiteral("整形"));
    mnuPrettyPrint->setObjectName(QStringLiteral("mnuPrettyPrint"));
    mnuPrettyPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    // The pane is looked up when the action fires, not when it is connected, so the latest focus
    // counts.
    connect(mnuPrettyPrint, &QAction::triggered, this, [this] { prettyPrint(lastPane()); });

    mnuHelp = window->menuBar()->addMenu(QStringLiteral("ヘルプ"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuShortcuts = mnuHelp->addAction(QStringLiteral("キーボード ショートカット"));
    mnuAbout = mnuHelp->addAction(QStringLiteral("バージョン情報"));
    connect(mnuShortcuts, &QAction::triggered, this, [this] {
        dialogs().information(
            m_w.mainWindow(),
            QStringLiteral(
                "Ctrl+G\tXSLを適用\r\n"
                "Ctrl+S\tXSLを上書き保存 (結果ウィンドウでは結果の保存)\r\n"
                "Ctrl+F / F3 / Shift+F3\t検索 / 次を検索 / 前を検索\r\n"
                "Ctrl+H\t置換\r\n"
                "Ctrl+L\t指定した行へ移動\r\n"
                "F8 / Shift+F8\tメッセージの次の行 / 前の行へ\r\n"
                "Ctrl+Space\t入力候補\r\n"
                "Ctrl+Shift+F\t整形 (最後に使ったペイン)\r\n"
                "F6 / Shift+F6\tXML ペイン、XSL ペイン、結果ウィンドウの間でフォーカスを移す\r\n"
                "Ctrl+B\t結果ウィンドウ: ブラウザで開く\r\n"
                "Ctrl++ / Ctrl+- / Ctrl+0\t文字を大きく / 小さく / 元の大きさ\r\n"
                "Ctrl+Z / Ctrl+Y\t元に戻す / やり直し\r\n"
                "Enter\t前の行のインデントを保って改行"));
    });
    connect(mnuAbout, &QAction::triggered, this, [this] {
        dialogs().information(
            m_w.mainWindow(),
            QStringLiteral("Tolvane %1\r\nXSLT 1.0 のスタイルシートを書くための作業台")
                .arg(programVersion()));
    });

    // The application-wide context lets the keys work while another window of the program is
    // active; F6 has to lead out of the result window as well as into it.
    auto shortcut = [this](const QKeySequence& keys, auto&& slot) {
        auto* s = new QShortcut(keys, m_w.mainWindow());
        s->setContext(Qt::ApplicationShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_F6), [this] { moveFocus(true); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), [this] { moveFocus(false); });

    // The file commands run first; what they left in the paths is looked at afterwards.
    for (QMenu* menu : {w.fileMenu(), w.transformMenu()})
        for (QAction* a : menu->actions())
            connect(a, &QAction::triggered, this, &WindowConveniences::noteFiles);
    // The pane itself receives the focus events, while drags over its text arrive at its viewport,
    // so both need the filter.
    for (TextPane* pane : {w.xmlPane(), w.xslPane()}) {
        connect(pane, &TextPane::changed, this, &WindowConveniences::updateTitle);
        pane->installEventFilter(this);
        pane->viewport()->installEventFilter(this);
    }
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // Comes after the panes and menus are set up, since it changes the fonts, the split and the
    // recent lists.
    restore();
    updateTitle();
}

void WindowConveniences::restore()
{
    QSettings s = appSettings();
    // mid() cuts a stored list that is longer than the present limit; a missing key gives an empty
    // list.
    for (int k = 0; k < 2; ++k)
        m_recent[k] = s.value(QLatin1String(kRecentKeys[k])).toStringList().mid(0, kRecentPerKind);
    if (s.contains(QStringLiteral("window/geometry")))
        m_w.mainWindow()->restoreGeometry(s.value(QStringLiteral("window/geometry")).toByteArray());
    if (s.contains(QStringLiteral("window/state")))
        m_w.mainWindow()->restoreState(s.value(QStringLiteral("window/state")).toByteArray());
    bool ok = false;
    // A missing or unreadable entry sets ok to false and leaves the split as it is; the font size
    // below is handled the same way.
    const double split = s.value(QStringLiteral("window/splitter")).toDouble(&ok);
    if (ok)
        m_w.SizeControls(split);
    const int points = s.value(QStringLiteral("panes/fontSize")).toInt(&ok);
    if (ok)
        setFontSize(points);
    const QString last = s.value(QStringLiteral("files/lastFileUsed")).toString();
    if (!last.isEmpty())
        files::rememberFileUsed(last);
}

void WindowConveniences::save() const
{
    QSettings s = appSettings();
    s.setValue(QStringLiteral("window/geometry"), m_w.mainWindow()->saveGeometry());
    s.setValue(QStringLiteral("window/state"), m_w.mainWindow()->saveState());
    s.setValue(QStringLiteral("window/splitter"), m_w.splitPosition());
    s.setValue(QStringLiteral("panes/fontSize"), fontSize());
    for (int k = 0; k < 2; ++k)
        s.setValue(QLatin1String(kRecentKeys[k]), m_recent[k]);
    // An empty path is not written, so a value stored earlier stays.
    if (!files::lastFileUsed().isEmpty())
        s.setValue(QStringLiteral("files/lastFileUsed"), files::lastFileUsed());
}

QStringList WindowConveniences::recentFiles(Kind kind) const
{
    return m_recent[int(kind)];
}

void WindowConveniences::addRecent(Kind kind, const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QStringList& list = m_recent[int(kind)];
    // Entries are absolute, so a file named once relatively and once in full takes one place in
    // the list.
    const QString full = QFileInfo(path).absoluteFilePath();
    // noteFiles runs after many commands that change no path, so the file is usually in front
    // already.
    if (!list.isEmpty() && list.first() == full)
        return;
    // Removing before prepending moves a known file instead of doubling it: adding C to A, B, C
    // gives C, A, B. Beyond the limit the oldest entries drop off the end.
    list.removeAll(full);
    list.prepend(full);
    while (list.size() > kRecentPerKind)
        list.removeLast();
}

void WindowConveniences::noteFiles()
{
    addRecent(Kind::Xml, m_w.workbench().mstrXMLPath);
    addRecent(Kind::Xsl, m_w.workbench().mstrXSLPath);
    updateTitle();
}

void WindowConveniences::openRecent(Kind kind, const QString& path)
{
    // The file may have vanished since it was listed, so it is checked at the time of opening. The
    // entry is removed by the same text it was listed under.
    if (!QFileInfo(path).isFile()) {
        m_recent[int(kind)].removeAll(path);
        dialogs().information(m_w.mainWindow(),
                              QStringLiteral("ファイルが見つかりません。一覧から外します。\r\n")
                                  + QDir::toNativeSeparators(path));
        return;
    }
    if (kind == Kind::Xml)
        files::xmlOpenPath(m_w.workbench(), path);
    else
        files::xslOpenPath(m_w.workbench(), path);
    // The recent entries are created after the constructor connected the menu actions to
    // noteFiles, so this path has to call it itself.
    noteFiles();
}

void WindowConveniences::fillRecentMenu()
{
    // clear() also deletes the actions this menu owns, and their connections go with them, so
    // repeated openings do not pile up.
    mnuRecent->clear();
    for (Kind kind : {Kind::Xml, Kind::Xsl}) {
        if (kind == Kind::Xsl)
            mnuRecent->addSeparator();
        const QStringList& list = m_recent[int(kind)];
        // A disabled entry stands for an empty list, so each kind keeps its visible place.
        if (list.isEmpty())
            mnuRecent
                ->addAction(kind == Kind::Xml ? QStringLiteral("(XML なし)")
                                              : QStringLiteral("(XSL なし)"))
                ->setEnabled(false);
        for (const QString& path : list) {
            QAction* a = mnuRecent->addAction(QDir::toNativeSeparators(path));
            // kind and path are captured by value, because the list may change while the action
            // still exists.
            connect(a, &QAction::triggered, this, [this, kind, path] { openRecent(kind, path); });
        }
    }
}

void WindowConveniences::updateTitle()
{
    QStringList parts;
    // An unchanged pane without a file adds nothing; a changed one appears under its fallback
    // name. A changed a.xml beside an unsaved new stylesheet gives "a.xml* / XSL* - " followed by
    // the base title.
    auto part = [&](const QString& path, bool changed, const char* unnamed) {
        if (path.isEmpty() && !changed)
            return;
        QString name = path.isEmpty() ? QLatin1String(unnamed) : QFileInfo(path).fileName();
        parts << (changed ? name + u'*' : name);
    };
    part(m_w.workbench().mstrXMLPath, m_w.workbench().mblnXMLChanged, "XML");
    part(m_w.workbench().mstrXSLPath, m_w.workbench().mblnXSLChanged, "XSL");
    const QString base = applicationTitle();
    m_w.mainWindow()->setWindowTitle(
        parts.isEmpty() ? base : parts.join(QLatin1String(" / ")) + QLatin1String(" - ") + base);
}

TextPane* WindowConveniences::lastPane() const
{
    // Until one of the panes has had the focus, the XML pane is taken.
    return m_lastPane ? m_lastPane : m_w.xmlPane();
}

void WindowConveniences::prettyPrint(TextPane* pane)
{
    xml::Document doc;
    // Parsing comes before any edit, so a text that is refused stays in the pane untouched.
    if (!doc.loadXML(pane->text(), xml::ParseMode::RoundTrip)) {
        const QString heading = pane == m_w.xslPane() ? QStringLiteral("XSLが読み込めません。")
                                                    : QStringLiteral("XMLが読み込めません。");
        dialogs().information(m_w.mainWindow(), transform::parseFailurePart(heading, doc.parseError()));
        return;
    }
    QString text = doc.indentedXml();
    // Expects bare \n from indentedXml; a \r\n already there would become \r\r\n.
    text.replace(u'\n', QLatin1String("\r\n"));
    // One edit replaces everything from position 0 over the full length, which keeps the change a
    // single undo step; the caret goes to the start.
    TextEdit edit;
    edit.position = 0;
    edit.removed = pane->length();
    edit.inserted = text;
    edit.caret = 0;
    pane->applyEdit(edit);
}

void WindowConveniences::moveFocus(bool forward)
{
    frmDebug* result = m_w.existingResultWindow();
    QWidget* resultTarget = nullptr;
    // The result window is a stop only while it is visible, and then with whichever of its two
    // views is showing.
    if (result && result->isVisible())
        resultTarget = result->isLongLineViewShown() ? static_cast<QWidget*>(result->longLineView())
                                                     : result->txtResult;
    QList<QWidget*> stops {m_w.xmlPane(), m_w.xslPane()};
    if (resultTarget)
        stops << resultTarget;
    QWidget* focus = QApplication::focusWidget();
    qsizetype at = -1;
    // The focus may sit in a child of a stop, so ancestors count too. at stays -1 when the focus
    // is elsewhere or nowhere.
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (focus && (focus == stops[i] || stops[i]->isAncestorOf(focus)))
            at = i;
    const qsizetype n = stops.size();
    // Stepping back adds n - 1 so that the remainder never goes negative: with three stops, back
    // from 0 is (0 + 2) % 3 = 2, and forward from 2 is 3 % 3 = 0. Without a current stop, forward
    // begins at the first and backward at the last.
    const qsizetype next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : n - 1)) % n;
    QWidget* target = stops[next];
    // The target may be in another top-level window, which has to become active for the keyboard
    // focus to take effect there.
    target->window()->activateWindow();
    target->window()->raise();
    target->setFocus(Qt::OtherFocusReason);
}

int WindowConveniences::fontSize() const
{
    // The XML pane speaks for both, as setFontSize gives them the same size.
    return m_w.xmlPane()->font().pointSize();
}

void WindowConveniences::setFontSize(int points)
{
    // Sizes outside 6 to 72 are ignored without a message, so an odd stored value cannot make the
    // panes unreadable. This also drops the -1 that pointSize() returns for a font set in pixels.
    if (points < 6 || points > 72)
        return;
    for (TextPane* pane : {m_w.xmlPane(), m_w.xslPane()}) {
        QFont f = pane->font();
        f.setPointSize(points);
        pane->setFont(f);
        // With highlighting the styles carry the font, not the pane.
        if (QsciLexer* lexer = pane->lexer())
            lexer->setFont(f, -1);
    }
}

bool WindowConveniences::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::FocusIn:
        // Only takes note of the pane; the event still goes on, so the pane handles its focus as
        // usual.
        if (watched == m_w.xmlPane() || watched == m_w.xslPane())
            m_lastPane = static_cast<TextPane*>(watched);
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Enter and move events both derive from QDropEvent, so one cast serves the two.
        auto* d = static_cast<QDropEvent*>(e);
        if (!droppedFiles(d->mimeData()).isEmpty()) {
            d->acceptProposedAction();
            // Returning true keeps the event from the pane, which would otherwise treat the drag
            // itself. Drags without local files, such as selected text, go on to it.
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        const QStringList files = droppedFiles(d->mimeData());
        if (!files.isEmpty()) {
            d->acceptProposedAction();
            // Only a list of purely local files gets here, and both kinds go through the
            // workspace's own opening.
            m_w.openFiles(files);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}
