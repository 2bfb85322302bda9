// The debug run (F5) through the window: with breakpoints that never hit, against Ctrl+G on the
// same texts; and from a step key to the window showing the next stop (panes marked, stack and
// variables filled), worst of many steps.
//
//   tolvane_bench debug data=D xsldir=S size=N reps=R sheet=NAME       (no stop)
//   tolvane_bench debugstep data=D xsldir=S size=N steps=N sheet=NAME line=L|xmlline=L
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "core/transform/TransformRunner.h"
#include "gui/debug/DebugController.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

using namespace bench;

namespace {

void loadTexts(frmMain& w, const Args& a, int mb)
{
    controls(w).txtXML->setText(readText(dataFile(a.str("data"), mb)));
    const std::string sheet = a.str("sheet", "report");
    controls(w).txtXSL->setText(readText(a.str("xsldir") + "/" + sheet + ".xsl"));
    settle();
}

void emptyResult()
{
    if (frmDebug* d = g_main->existingResultWindow()) {
        d->txtResult->setTextWithoutUndo(QString());
        settle();
    }
}

}  // namespace

int modeDebug(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 10);
    const int reps = a.num("reps", 3);
    Program p(argc, argv);
    frmMain& w = *p.w;
    loadTexts(w, a, mb);
    DebugController& d = w.debugger();
    // Breakpoints that are checked and never hit: a line of the XML pane that no template of
    // the stylesheet starts on (the root element, under the root template), and the stylesheet's
    // own last line, after its last instruction.
    d.toggleBreakpointAt(debug::Breakpoint::Pane::Xml, 1);
    d.toggleBreakpointAt(debug::Breakpoint::Pane::Xsl, controls(w).txtXSL->lines());
    const std::string cond = a.str("condition", "");
    if (!cond.empty()) {
        // A breakpoint whose condition is never true, evaluated at every pass.
        // xmlline=N: a line of the XML pane instead (a stop late in a big output).
    if (const int xmlLine = a.num("xmlline", 0); xmlLine > 0)
        d.toggleBreakpointAt(debug::Breakpoint::Pane::Xml, xmlLine);
    else
        d.toggleBreakpointAt(debug::Breakpoint::Pane::Xsl, a.num("line", 18));
        d.breakpointModel.item(d.breakpointModel.rowCount() - 1, 2)->setText(QString::fromStdString(cond));
    }
    Samples plain, debugged;
    QString plainOut;
    for (int r = 0; r < reps; ++r) {
        const auto runPlain = [&] {
            emptyResult();
            transform::forgetKeptSource();
            awaitBackground();
            const auto t0 = Clock::now();
            w.mnuTranslate_Click();
            awaitFill();
            settle();
            plain.add(msSince(t0));
            plainOut = g_main->resultWindow()->resultText();
            awaitBackground();
        };
        const auto runDebug = [&] {
            emptyResult();
            transform::forgetKeptSource();
            awaitBackground();
            const auto t0 = Clock::now();
            d.debugRun();
            while (d.isActive())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            awaitFill();
            settle();
            debugged.add(msSince(t0));
            if (d.isStopped())
                fail("the debug run stopped");
            awaitBackground();
        };
        if (r % 2 == 0) {
            runPlain();
            runDebug();
        } else {
            runDebug();
            runPlain();
        }
        if (g_main->resultWindow()->resultText() != plainOut)
            fail("the debug run's output differs from Ctrl+G's");
    }
    p.checkNoMessage("the debug run");
    const std::string name = a.str("sheet", "report") + (cond.empty() ? "-never-hit" : "-false-condition");
    row("debug", name, mb, "reps", reps);
    row("debug", name, mb, "plain_ms", plain.median());
    row("debug", name, mb, "debug_ms", debugged.median());
    row("debug", name, mb, "ratio", debugged.median() / plain.median());
    progress("debug %d MB %s: Ctrl+G %.1f ms, debug run %.1f ms, ratio %.2f (target 2.5)", mb,
             name.c_str(), plain.median(), debugged.median(), debugged.median() / plain.median());
    std::_Exit(0);
}

int modeDebugStep(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const int steps = a.num("steps", 50);
    Program p(argc, argv);
    frmMain& w = *p.w;
    loadTexts(w, a, mb);
    DebugController& d = w.debugger();
    // xmlline=N: a line of the XML pane instead (a stop late in a big output).
    if (const int xmlLine = a.num("xmlline", 0); xmlLine > 0)
        d.toggleBreakpointAt(debug::Breakpoint::Pane::Xml, xmlLine);
    else
        d.toggleBreakpointAt(debug::Breakpoint::Pane::Xsl, a.num("line", 18));
    const auto t0 = Clock::now();
    d.debugRun();
    const double firstStop = msSince(t0);
    if (!d.isStopped())
        fail("the debug run did not stop at the breakpoint");
    settle();
    Samples step, output;
    const std::string key = a.str("key", "over");
    for (int i = 0; i < steps && d.isStopped(); ++i) {
        const auto s0 = Clock::now();
        // The command returns once the window shows the next stop: marks, stack, variables.
        (key == "into" ? d.actStepInto : d.actStepOver)->trigger();
        step.add(msSince(s0));
        if (!d.isStopped() || d.stackModel.rowCount() == 0)
            fail("a step did not end at a stop");
        // The output so far follows once the user pauses (DebugController::kOutputDelayMs).
        const auto o0 = Clock::now();
        bool shown = false;
        QMetaObject::Connection c = QObject::connect(&d, &DebugController::partialOutputShown,
                                                     [&shown] { shown = true; });
        while (!shown && msSince(o0) < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(c);
        awaitFill();
        output.add(msSince(o0) - DebugController::kOutputDelayMs);
        settle();
    }
    const double worst = step.worst();
    d.endAndWait();
    const std::string name = a.str("sheet", "report") + "-" + key;
    row("debugstep", name, mb, "steps", double(step.values.size()));
    row("debugstep", name, mb, "first_stop_ms", firstStop);
    row("debugstep", name, mb, "median_ms", step.median());
    row("debugstep", name, mb, "worst_ms", worst);
    // After the pause that the window waits for.
    row("debugstep", name, mb, "output_so_far_median_ms", output.median());
    row("debugstep", name, mb, "output_so_far_worst_ms", output.worst());
    progress("debug step %s %d MB: first stop %.1f ms, step median %.2f ms, worst of %zu %.2f ms "
             "(target 50); then the output so far: median %.1f ms, worst %.1f ms",
             name.c_str(), mb, firstStop, step.median(), step.values.size(), worst,
             output.median(), output.worst());
    std::_Exit(0);
}
