#include "gui/panes/EditorFeatures.h"

#include "core/ui/Settings.h"

#include "gui/panes/FindBar.h"
#include "gui/panes/GoToLine.h"
#include "gui/panes/LazyStyling.h"
#include "gui/panes/MatchHighlight.h"
#include "gui/panes/StatusLine.h"
#include "gui/panes/TextPane.h"

#include <Qsci/qscilexerxml.h>

#include <QFontInfo>

#include <QKeyEvent>

namespace editor {

namespace {

constexpr auto kZoomKey = "editor/zoom";

// Ctrl+plus/minus/0 zoom every pane alike; the level is remembered, as is Ctrl+wheel's.
class EditorZoom : public QObject {
public:
    explicit EditorZoom(TextPane* pane) : QObject(pane), m_pane(pane)
    {
        setObjectName(QStringLiteral("editorZoom"));
        pane->zoomTo(rememberedZoom());
        pane->installEventFilter(this);
        connect(pane, &QsciScintillaBase::SCN_ZOOM, this, [this] {
            const int zoom = int(m_pane->SendScintilla(QsciScintillaBase::SCI_GETZOOM));
            appSettings().setValue(QLatin1String(kZoomKey), zoom);
            // The other panes of the window follow; each one's own notice then finds it equal.
            for (TextPane* other : m_pane->window()->findChildren<TextPane*>())
                if (other != m_pane && other->findChild<QObject*>(QStringLiteral("editorZoom"), Qt::FindDirectChildrenOnly)
                    && other->SendScintilla(QsciScintillaBase::SCI_GETZOOM) != zoom)
                    other->zoomTo(zoom);
        });
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (!(k->modifiers() & Qt::ControlModifier))
            return false;
        int step = 0;
        switch (k->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            step = 1;
            break;
        case Qt::Key_Minus:
            step = -1;
            break;
        case Qt::Key_0:
            step = 0;
            break;
        default:
            return false;
        }
        e->accept();
        if (e->type() == QEvent::ShortcutOverride)
            return true;
        if (step == 0)
            m_pane->zoomTo(0);
        else
            m_pane->zoomTo(int(m_pane->SendScintilla(QsciScintillaBase::SCI_GETZOOM)) + step);
        return true;
    }

private:
    TextPane* m_pane;
};

// Wide enough for the line count's digits, and a little room.
void fitLineNumbers(TextPane* pane)
{
    const QString digits(QString::number(std::max(pane->lines(), 1000)).size() + 1,
                         QLatin1Char('9'));
    if (pane->property("tolvaneDigits").toString() != digits) {
        pane->setProperty("tolvaneDigits", digits);
        pane->setMarginWidth(0, digits);
    }
}

}  // namespace

int rememberedZoom()
{
    return appSettings().value(QLatin1String(kZoomKey), 0).toInt();
}

void attach(TextPane* pane, Highlight highlight)
{
    // The component takes a font by one family name: the first of the pane font's families
    // is a Windows face that may not be installed, and a missing face falls back per style to
    // a proportional one. The face actually used is the one to name.
    QFont font = pane->font();
    font.setFamily(QFontInfo(font).family());
    pane->setFont(font);
    pane->setMarginType(0, QsciScintilla::NumberMargin);
    pane->setMarginLineNumbers(0, true);
    fitLineNumbers(pane);
    QObject::connect(pane, &TextPane::changed, pane, [pane] { fitLineNumbers(pane); });
    pane->setCaretLineVisible(true);
    pane->setCaretLineBackgroundColor(QColor(0xf4, 0xf4, 0xe0));
    // The component's own bracket matching looks through the whole document for a partner
    // (hundreds of milliseconds per caret move at 50 MB); ours reads a bounded stretch.
    pane->setBraceMatching(QsciScintilla::NoBraceMatch);
    new MatchHighlight(pane);
    if (highlight == Highlight::Xml) {
        auto* lexer = new QsciLexerXML(pane);
        // One font for every style: the lexer's own choices differ per style (some serif,
        // some bold), which breaks the grid Latin and Japanese share and makes a space
        // between two styled words look missing.
        lexer->setDefaultFont(font);
        lexer->setFont(font, -1);
        lexer->setFoldCompact(false);
        pane->setLexer(lexer);
        pane->setFont(font);
        // Styled in idle time up to what is visible, never beyond: no fill, keystroke or
        // scroll waits for the whole document (styling it all after a fill of 40 MB took
        // seconds of the event loop).
        pane->SendScintilla(QsciScintillaBase::SCI_SETIDLESTYLING,
                            QsciScintillaBase::SC_IDLESTYLING_TOVISIBLE);
        new LazyStyling(pane);
        pane->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    }
    new EditorZoom(pane);
    auto* find = new FindBar(pane);
    find->setObjectName(QStringLiteral("findBar"));
    auto* go = new GoToLine(pane);
    go->setObjectName(QStringLiteral("goToLine"));
    auto* status = new StatusLine(pane);
    status->setObjectName(QStringLiteral("statusLine"));
}

FindBar* findBar(TextPane* pane)
{
    return pane->findChild<FindBar*>(QStringLiteral("findBar"));
}

void setStatusNote(TextPane* pane, const QString& note, int forMs)
{
    if (auto* status = pane->findChild<StatusLine*>(QStringLiteral("statusLine")))
        status->setNote(note, forMs);
}

GoToLine* goToLine(TextPane* pane)
{
    return pane->findChild<GoToLine*>(QStringLiteral("goToLine"));
}

}  // namespace editor
