// The editing commands: Enter with indentation, tab replacement and snippet insertion.
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "gui/panes/TextPane.h"

#include <QComboBox>
#include <Qsci/qsciscintilla.h>
#include <QTextDocument>

using namespace bench;

namespace {

// A caret position in the middle of the pane: the end of the middle line, which is indented.
qsizetype middleCaret(const TextPane* pane)
{
    const long line = pane->lines() / 2;
    return pane->toModel(pane->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line));
}

void putCaret(TextPane* pane, qsizetype pos)
{
    pane->setSelStart(pos);
}

template <typename F>
Samples repeatAt(TextPane* pane, qsizetype pos, int reps, F command)
{
    putCaret(pane, pos);
    settle();
    Samples s;
    for (int r = 0; r < reps; ++r) {
        putCaret(pane, pos);
        settle();
        const auto t0 = Clock::now();
        command();
        settle();
        s.add(msSince(t0));
    }
    return s;
}

// The rows of a keystroke-sized command: its repetitions, median and worst.
void keystrokeRows(const char* name, int mb, int reps, const Samples& s)
{
    row("edit", name, mb, "reps", reps);
    row("edit", name, mb, "median_ms", s.median());
    row("edit", name, mb, "worst_ms", s.worst());
    progress("edit %d MB %-9s median %.3f worst %.3f ms", mb, name, s.median(), s.worst());
}

bool startsLineWithTab(const QByteArray& utf8)
{
    return utf8.startsWith('\t') || utf8.contains("\n\t");
}

}  // namespace

// Enter with indentation, snippet insertion and tab replacement in a pane of the given size.
int modeEdit(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 1);
    const int reps = a.num("reps", 100);
    const int tabReps = a.num("tabreps", 3);
    Program p(argc, argv);
    frmMain& w = *p.w;
    const QString doc = readText(dataFile(a.str("data"), mb));
    const QString sheet = readText(a.str("xsldir") + "/report.xsl");
    controls(w).txtXML->setText(doc);
    controls(w).txtXSL->setText(sheet);
    settle();

    // Enter: the caret at the end of an indented line in the middle of the XML pane.
    {
        const qsizetype pos = middleCaret(controls(w).txtXML);
        const qsizetype before = controls(w).txtXML->length();
        const Samples s = repeatAt(controls(w).txtXML, pos, reps,
                                   [&] { w.InsertIndentedNewLine(controls(w).txtXML); });
        p.checkNoMessage("Enter");
        if (controls(w).txtXML->length() < before + reps)
            fail("Enter did not insert an indented line break");
        keystrokeRows("enter", mb, reps, s);
    }

    // Tab replacement over both panes; undone after each repetition (outside the timing), which
    // also checks that it is one undo step that gives the text back.
    {
        TextPane* xmlDoc = controls(w).txtXML;
        TextPane* xslDoc = controls(w).txtXSL;
        const QByteArray xmlBefore = xmlDoc->textUtf8();
        const QByteArray xslBefore = xslDoc->textUtf8();
        Samples s, undo, fill;
        int undoSteps = 0;
        QString replaced;
        for (int r = 0; r < tabReps; ++r) {
            auto t0 = Clock::now();
            w.mnuReplaceTab_Click();
            settle();
            s.add(msSince(t0));
            // For the reader: what the widget needs just to be filled with the new text.
            if (r == 0)
                replaced = paneText(controls(w).txtXML);
            fill.add(widgetFloor(replaced, controls(w).txtXML));
            p.checkNoMessage("tab replacement");
            if (r == 0 && startsLineWithTab(xmlDoc->textUtf8()))
                fail("tab replacement left a line starting with a tab");
            // Undo steps (Ctrl+Z presses) until the text is back; the component may count its
            // internal actions, not these.
            int steps = 0;
            t0 = Clock::now();
            xmlDoc->undo();
            settle();
            undo.add(msSince(t0));
            for (steps = 1; xmlDoc->textUtf8() != xmlBefore && steps < 3; ++steps) {
                xmlDoc->undo();
                settle();
            }
            if (xmlDoc->textUtf8() != xmlBefore)
                fail("undo after tab replacement did not give the text back");
            xslDoc->undo();
            settle();
            if (xslDoc->textUtf8() != xslBefore)
                fail("one undo after tab replacement did not give the stylesheet pane back");
            undoSteps = std::max(undoSteps, steps);
        }
        row("edit", "tabs", mb, "reps", tabReps);
        row("edit", "tabs", mb, "median_ms", s.median());
        row("edit", "tabs", mb, "worst_ms", s.worst());
        row("edit", "tabs", mb, "undo_steps", undoSteps);
        row("edit", "tabs", mb, "undo_ms", undo.median());
        row("edit", "tabs", mb, "fill_ms", fill.median());
        progress("edit %d MB tabs      median %.1f worst %.1f ms, %d undo step(s), undo %.1f ms",
                 mb, s.median(), s.worst(), undoSteps, undo.median());
    }

    // Snippet insertion: a multi-line keyword into the middle of a stylesheet pane this size.
    {
        controls(w).txtXSL->setText(doc);
        settle();
        const int k =
            controls(w).cmbXSL->findText(QStringLiteral("xsl:choose"), Qt::MatchStartsWith);
        if (k <= 0)
            fail("the dictionary has no xsl:choose");
        controls(w).cmbXSL->setCurrentIndex(k);
        const qsizetype pos = middleCaret(controls(w).txtXSL);
        const qsizetype before = controls(w).txtXSL->length();
        const Samples s = repeatAt(controls(w).txtXSL, pos, reps, [&] { w.cmdInsert_Click(); });
        p.checkNoMessage("snippet insertion");
        if (controls(w).txtXSL->length() < before + reps)
            fail("snippet insertion inserted nothing");
        keystrokeRows("snippet", mb, reps, s);
    }
    std::_Exit(0);
}
