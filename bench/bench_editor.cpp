#include "bench_editor.h"

#include "gui/main/Application.h"
#include "gui/panes/EditorFeatures.h"
#include "gui/panes/FindBar.h"
#include "gui/panes/PaneAccessible.h"
#include "gui/panes/TextPane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include <malloc.h>

using namespace bench;

namespace {

// The second pass handles what the posted events of the first two calls have raised in turn.
void settleEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void keyRows(const char* name, int mb, const Samples& s)
{
    row("editor", name, mb, "reps", double(s.values.size()));
    row("editor", name, mb, "median_ms", s.median());
    row("editor", name, mb, "worst_ms", s.worst());
    progress("editor %d MB %-6s median %.3f worst %.3f ms", mb, name, s.median(), s.worst());
}

}  // namespace

int modeEditor(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const int reps = a.num("reps", 50);
    QApplication app(argc, argv);
    setUpApplication(app);
    // As the windows do before their panes: without our interface the component's own one
    // counts the characters from the start of the text at every edit (about 120 ms a key at
    // 50 MB), screen reader or not.
    PaneAccessible::install();
    const std::string bytes = readAll(dataFile(a.str("data"), mb));
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));

    TextPane pane;
    pane.setEnterConsumed(false);
    editor::attach(&pane, editor::Highlight::Xml);
    pane.resize(900, 700);
    pane.show();
    settleEvents();

    // Fill and first paint, as the result window gets the output.
    auto t0 = Clock::now();
    pane.setTextWithoutUndo(text);
    pane.finishFill();
    settleEvents();
    pane.repaint();
    const double fill = msSince(t0);
    row("editor", "fill", mb, "ms", fill);
    progress("editor %d MB fill   %.1f ms", mb, fill);

    // Typing and Enter in the middle, highlighting on.
    const long middle = pane.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, pane.lines() / 2);
    pane.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, middle);
    pane.setFocus();
    settleEvents();
    Samples typed, enter;
    for (int r = 0; r < reps; ++r) {
        t0 = Clock::now();
        QTest::sendKeyEvent(QTest::Click, &pane, Qt::Key_X, QStringLiteral("x"), Qt::NoModifier);
        pane.repaint();
        typed.add(msSince(t0));
        settleEvents();
    }
    for (int r = 0; r < reps; ++r) {
        t0 = Clock::now();
        QTest::keyClick(&pane, Qt::Key_Return);
        pane.repaint();
        enter.add(msSince(t0));
        settleEvents();
    }
    keyRows("type", mb, typed);
    keyRows("enter", mb, enter);

    // Find all: every element's attribute, by regular expression.
    FindBar* find = editor::findBar(&pane);
    find->setPattern(QStringLiteral("id=\"[a-z0-9_]+\""), {true, false, true});
    t0 = Clock::now();
    const qsizetype found = find->findAll();
    const double findMs = msSince(t0);
    row("editor", "findall", mb, "ms", findMs);
    row("editor", "findall", mb, "matches", double(found));
    progress("editor %d MB find all %.1f ms, %lld matches", mb, findMs, static_cast<long long>(found));

    // Scrolling to the end: the lines there painted (and styled) at once.
    t0 = Clock::now();
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
    pane.repaint();
    const double scroll = msSince(t0);
    row("editor", "scrollend", mb, "ms", scroll);
    progress("editor %d MB scroll to the end %.1f ms", mb, scroll);
    std::_Exit(0);
}
