// Diagnostics, not part of bench/run: the steps of Ctrl+G, tab replacement and opening a file
// timed one by one through the same public calls the commands make, to tell where the time
// above the floor goes.
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "core/text/EditingAids.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <Qsci/qsciscintilla.h>
#include <QTextDocument>

using namespace bench;

namespace {

// A stopwatch for a fixed sequence of steps, repeated: start() goes back to the first step and
// keeps the samples, and lap() gives the time since the previous mark to the next step in line.
// print() then shows the median of each step over the repetitions.
struct Phases {
    std::vector<std::pair<std::string, Samples>> steps;
    Clock::time_point t = Clock::now();
    std::size_t i = 0;
    void start()
    {
        i = 0;
        t = Clock::now();
    }
    // Steps are matched by position, and the name counts only when a position is reached for the
    // first time. The laps after a start() must therefore come in the same order and number each
    // time, or a time lands under another step's name.
    void lap(const std::string& name)
    {
        const double v = msSince(t);
        if (i == steps.size())
            steps.push_back({name, {}});
        steps[i++].second.add(v);
        // The clock is read anew at the end, so that storing the sample is not charged to the next
        // step.
        t = Clock::now();
    }
    // The figures go out through progress() and not as rows, so they do not enter the tables made
    // by the report modes.
    void print(const char* title) const
    {
        progress("%s", title);
        for (const auto& [name, s] : steps)
            progress("  %-44s %9.2f ms", name.c_str(), s.median());
    }
};

}  // namespace

// Takes Ctrl+G, the worker's part of it, the bare libraries, tab replacement and opening a file
// apart, one after the other in each repetition. The first repetition counts like the others;
// there is no warm-up round.
int modePhases(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 10);
    const int reps = a.num("reps", 3);
    const std::string name = a.str("xsl", "identity");
    Program p(argc, argv);
    frmMain& w = *p.w;
    const std::string xmlPath = dataFile(a.str("data"), mb);
    const std::string xml = readAll(xmlPath);
    const std::string xsl = readAll(a.str("xsldir") + "/" + name + ".xsl");
    controls(w).txtXML->setText(QString::fromUtf8(xml.data(), qsizetype(xml.size())));
    controls(w).txtXSL->setText(QString::fromUtf8(xsl.data(), qsizetype(xsl.size())));
    settle();

    Phases ctrlg, sync, engine, tabs, open;
    for (int r = 0; r < reps; ++r) {
        // The result of the previous repetition is cleared, and its events are processed, before
        // the clock starts, so that each fill begins with an empty pane. In the first repetition
        // there may be no window yet.
        if (frmDebug* d = g_main->existingResultWindow()) {
            d->txtResult->setTextWithoutUndo(QString());
            settle();
        }
        ctrlg.start();
        QByteArray x = controls(w).txtXML->textUtf8();
        ctrlg.lap("txtXML->textUtf8()");
        QByteArray y = controls(w).txtXSL->textUtf8();
        ctrlg.lap("txtXSL->textUtf8()");
        // The texts are handed over as UTF-8 bytes, and the wait goes through the dialogs of the
        // bench's Program, so the lap holds the waiting as well as the work.
        transform::RunResult outcome = transform::runStylesheet(
            transform::RunRequest::forTexts(x, y, w.mstrXSLPath),
            [&](const QString& label, const QString& cancel, const QFuture<void>& work) {
                return p.dialogs.waitWithProgress(&w, label, cancel, work);
            });
        ctrlg.lap("transform::runStylesheet (worker thread)");
        if (outcome.kind != transform::RunResult::Kind::Output)
            fail("runStylesheet gave no output: " + transform::failureText(outcome).toStdString());
        frmDebug* d = g_main->resultWindow();
        d->showWindow();
        ctrlg.lap("resultWindow()->showWindow()");
        // The fill is timed in two parts: this call begins it and finishFill() completes it.
        d->txtResult->setTextWithoutUndo(outcome.output);
        ctrlg.lap("txtResult->setTextWithoutUndo(output), its start");
        d->txtResult->finishFill();
        ctrlg.lap("txtResult->finishFill()");
        settle();
        ctrlg.lap("event processing (layout, paint)");
        // Assigning an empty result releases the output text here, which gives the release a lap
        // of its own. The outcome cannot be used below this line.
        outcome = transform::RunResult();
        ctrlg.lap("free the outcome");

        // What the worker does, on this thread, step by step.
        sync.start();
        {
            // The documents are held by pointers so that reset() can destroy them inside a lap.
            // The transformation's result lives to the end of the block, after the last lap, so
            // its release is not timed.
            auto src = std::make_unique<xml::Document>();
            auto sty = std::make_unique<xml::Document>();
            src->loadXMLUtf8(x, xml::ParseMode::Transform);
            sync.lap("source loadXMLUtf8(Transform)");
            sty->loadXMLUtf8(y, xml::ParseMode::Transform);
            sync.lap("stylesheet loadXMLUtf8(Transform)");
            xml::TransformResult tr = src->transformNode(*sty);
            sync.lap("transformNode (compile, apply, save, fromUtf8)");
            src.reset();
            sty.reset();
            sync.lap("~Document x2");
        }
        // The pane texts have served both runs; the floors below read the file bytes in xml and
        // xsl instead.
        x = QByteArray();
        y = QByteArray();

        // From here libxml2 and libxslt are called directly, without xml::Document, to show what
        // the same transformation costs in the engine alone.
        engine.start();
        const int options = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;
        xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", options);
        engine.lap("xmlReadMemory(source)");
        xmlDocPtr sdoc = xmlReadMemory(xsl.data(), int(xsl.size()), nullptr, "UTF-8", options);
        engine.lap("xmlReadMemory(stylesheet)");
        xsltStylesheetPtr style = xsltParseStylesheetDoc(sdoc);
        engine.lap("xsltParseStylesheetDoc");
        xmlDocPtr res = xsltApplyStylesheet(style, doc, nullptr);
        engine.lap("xsltApplyStylesheet");
        xmlChar* buf = nullptr;
        int len = 0;
        xsltSaveResultToString(&buf, &len, res, style);
        engine.lap("xsltSaveResultToString");
        xmlFreeDoc(res);
        // The stylesheet owns the document it was compiled from, so this frees sdoc too; a
        // separate xmlFreeDoc(sdoc) would free it twice.
        xsltFreeStylesheet(style);
        xmlFreeDoc(doc);
        engine.lap("free result, stylesheet, source");
        // The output is copied into a QString before buf is released, since the widget below needs
        // the text.
        const QString shown = QString::fromUtf8(reinterpret_cast<const char*>(buf), len);
        engine.lap("(QString::fromUtf8 of the output)");
        xmlFree(buf);
        QsciScintilla* e = plainEditor(d->txtResult);
        settle();
        // Converted ahead of the clock, so that the call is timed with its bytes ready. The array
        // has to outlive the call, which gets only a pointer into it.
        const QByteArray shownUtf8 = shown.toUtf8();
        engine.start();
        e->SendScintilla(QsciScintillaBase::SCI_SETTEXT, shownUtf8.constData());
        engine.lap("widget: SCI_SETTEXT");
        settle();
        engine.lap("widget: event processing");
        delete e;

        // Tab replacement of the XML pane, step by step, then undone.
        const QByteArray before = controls(w).txtXML->textUtf8();
        tabs.start();
        const QString text = controls(w).txtXML->text();
        tabs.lap("txtXML->text()");
        const QString replaced = editing::replaceLeadingTabs(text);
        tabs.lap("editing::replaceLeadingTabs");
        controls(w).txtXML->setText(replaced);
        tabs.lap("txtXML->setText (to UTF-8, diff, replace)");
        settle();
        tabs.lap("event processing");
        controls(w).txtXML->undo();
        settle();
        tabs.lap("(undo, not part of the command)");
        if (controls(w).txtXML->textUtf8() != before)
            fail("undo did not restore the pane");

        // Opening the file, step by step, into an empty pane.
        auto* pane = new TextPane;
        pane->setFont(TextPane::paneFont());
        pane->resize(controls(w).txtXML->size());
        pane->show();
        settle();
        open.start();
        // The document is read from the file again, not from the bytes in xml, because reading is
        // part of opening. It is destroyed at the end of the repetition, outside the laps.
        xml::Document doc2;
        doc2.load(QString::fromStdString(xmlPath));
        open.lap("Document::load (read, parse)");
        const QString markup = doc2.xml();
        open.lap("Document::xml (serialise, fromUtf8)");
        pane->setText(markup);
        open.lap("TextPane::setText");
        settle();
        open.lap("event processing");
        delete pane;
    }
    ctrlg.print(("Ctrl+G, " + std::to_string(mb) + " MB, " + name).c_str());
    sync.print("the worker's steps, run on the main thread");
    engine.print("floors");
    tabs.print("tab replacement, XML pane");
    open.print("opening the file");
    // Ends the process at once, without running destructors or exit handlers, so the program's
    // windows and their large texts are not taken down first.
    std::_Exit(0);
}
