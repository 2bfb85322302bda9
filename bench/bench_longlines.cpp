// Outputs on one line: Ctrl+G into the long-line view next to its floors, the longest time the
// window did not answer meanwhile, and what the view costs once it shows such a line.
//
//   tolvane_bench longlines data=D xsldir=S size=N reps=R
//   tolvane_bench longlinesreport in=FILE

#include "common.h"

#include "core/transform/TransformRunner.h"
#include "frmMainTestAccess.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/Application.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/LongLineView.h"
#include "gui/result/frmDebug.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <iostream>
#include <memory>
#include <tuple>

using namespace bench;

namespace bench {
// Declared by hand, so it has to agree with the definition in program.cpp; a changed parameter
// list there would show up only when linking.
void awaitBackground();  // program.cpp
}

namespace {

// Each name is both the stylesheet's file name under xsldir, without .xsl, and the name its rows
// are stored under, so the run and the report must go on sharing this list.
const char* const kSheets[] = {"oneline-identity", "oneline-text"};

// The real progress box; any message means the run measured something else.
class Dialogs : public QtDialogService {
public:
    void information(QObject*, const QString& text, const QString&) override
    {
        fail("a message came up: " + text.toStdString());
    }
    bool okCancel(QObject*, const QString& text, const QString&) override
    {
        // No value is returned after this, which relies on fail() not coming back.
        fail("a question came up: " + text.toStdString());
    }
};

// Handling events can post new ones, so the posted events are sent by hand and a second pass takes
// up what those set off. One pass could leave a layout or paint waiting and push it into the next
// timed part.
void settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The generated document without white space between its elements: the line breaks move
// inside the tags ("<a\n>"), so that the XML pane keeps short lines while no text node of
// white space is left.
std::string withoutWhiteSpace(const std::string& doc)
{
    std::string out;
    // A run of at least one white space character gives way to at most one line break, so the
    // result never outgrows the input and this reserve is enough.
    out.reserve(doc.size());
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const char c = doc[i];
        // For "<a>  <b>", j runs from the first space to the "<" of b; the character before ">" is
        // "a", so a break and then ">" are written, which gives "<a", a break, "><b>".
        if (c == '>') {
            std::size_t j = i + 1;
            while (j < doc.size() && (doc[j] == ' ' || doc[j] == '\t' || doc[j] == '\n'))
                ++j;
            // Only white space that ends at a "<" is taken out. White space in front of text, or
            // at the very end of the document, falls through and is copied as it is.
            if (j > i + 1 && j < doc.size() && doc[j] == '<') {
                // A break may not split "/>", so for an empty element it goes in front of the
                // slash already written. The ends "?>", "-->" and "]]>" cannot be split either;
                // there the white space is dropped and no break is put in.
                const char before = i > 0 ? doc[i - 1] : 0;
                if (before == '/')
                    out.insert(out.size() - 1, "\n");
                else if (before != '?' && before != '-' && before != ']')
                    out += '\n';
                out += '>';
                // The loop's own increment then lands on the "<" at j.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Owns a buffer that libxml2 allocated, hence xmlFree and not delete. Pass it by reference: two
// copies would both free the same buffer.
struct XmlOut {
    xmlChar* data = nullptr;
    int size = 0;
    ~XmlOut() { xmlFree(data); }
};

// Parse, compile, apply and serialise with libxml2/libxslt alone.
__attribute__((noinline)) void engineFloor(const std::string& xml, const std::string& xsl,
                                           XmlOut& out)
{
    const int options = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", options);
    xmlDocPtr styleDoc = xmlReadMemory(xsl.data(), int(xsl.size()), nullptr, "UTF-8", options);
    // On success the stylesheet takes over styleDoc, and xsltFreeStylesheet below frees both, so
    // styleDoc must not be freed separately.
    xsltStylesheetPtr style = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    // A failed parse or compile carries on as null to here, so the one check below catches every
    // step up to the transformation.
    xmlDocPtr result = style && doc ? xsltApplyStylesheet(style, doc, nullptr) : nullptr;
    if (!result)
        fail("the engine floor failed");
    // The caller hands in the same XmlOut for every repetition, so the text of the one before is
    // freed here; the first time the pointer is null, which xmlFree accepts.
    xmlFree(out.data);
    out.data = nullptr;
    // Serialising needs the stylesheet for its xsl:output settings, so it has to come before the
    // frees. Those count in the caller's timing too; only the text outlives the call.
    xsltSaveResultToString(&out.data, &out.size, result, style);
    xmlFreeDoc(result);
    xsltFreeStylesheet(style);
    xmlFreeDoc(doc);
}

// A fresh view of the result window's size showing the engine's UTF-8 whole, painted.
__attribute__((noinline)) double widgetFloor(const QByteArray& utf8, QSize size)
{
    LongLineView view;
    view.resize(size);
    view.show();
    settle();
    // The clock starts once the empty view is up and painted, so that creating and showing a
    // window does not count, only taking in the text, indexing and painting it.
    const auto t0 = Clock::now();
    view.setUtf8(utf8, QStringLiteral("bench"));
    view.finishIndexing();
    // repaint() paints at once, where update() would only queue it.
    view.viewport()->repaint();
    settle();
    return msSince(t0);
}

// The longest gap between the turns of a 10 ms timer while it runs.
class GapWatch {
public:
    GapWatch()
    {
        m_timer.setInterval(10);
        // The timer can fire only when the event loop turns, so a blocked window shows as a long
        // gap. With turns at 10, 20 and 95 ms the gaps are 10, 10 and 75, and 75 is kept. Even an
        // idle window reads about 10 ms.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        // The time since the last turn counts too; a stall that lasts right up to stop() would
        // otherwise go unseen, as no timeout came after it.
        return double(std::max(m_longest, m_clock.elapsed()));
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Events that f leaves queued are not counted, which is why the callers repaint inside f.
template <typename F>
double timed(F f)
{
    const auto t0 = Clock::now();
    f();
    return msSince(t0);
}

void key(QWidget* w, int k, Qt::KeyboardModifiers mods)
{
    // sendEvent runs the handler before it returns, so the event may live on the stack and the
    // key's work falls inside a surrounding timed().
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QCoreApplication::sendEvent(w, &press);
}

}  // namespace

int modeLongLines(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 1);
    const int reps = a.num("reps", 3);
    QApplication app(argc, argv);
    setUpApplication(app);
    Dialogs dialogs;
    setDialogService(&dialogs);
    // A threshold stored by earlier use of the program could send the output to the other pane;
    // without it the default decides. This changes the real settings of the user who runs the
    // benchmark.
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("result/longLineThreshold"));
    auto w = std::make_unique<frmMain>(QCoreApplication::applicationDirPath());
    if (!w->initialize())
        fail("no keyword dictionary beside the benchmark");
    w->show();
    settle();

    // The pane and the engine floor both get this same text, without which the comparison of their
    // outputs below would fail.
    const std::string xml = withoutWhiteSpace(readAll(dataFile(a.str("data"), mb)));
    controls(*w).txtXML->setText(QString::fromUtf8(xml.data(), qsizetype(xml.size())));
    settle();
    for (const char* name : kSheets) {
        const std::string xsl = readAll(a.str("xsldir") + "/" + name + ".xsl");
        controls(*w).txtXSL->setText(QString::fromUtf8(xsl.data(), qsizetype(xsl.size())));
        settle();
        Samples product, shown, engine, widget, gap;
        XmlOut out;
        GapWatch watch;
        for (int r = 0; r < reps; ++r) {
            const auto runProduct = [&] {
                // The old output is cleared before the clock starts, so that getting rid of it is
                // not charged to the run.
                if (frmDebug* d = w->existingResultWindow()) {
                    d->showOutput(QString());
                    settle();
                }
                // The first Ctrl+G on this text, as in ctrlg: nothing kept from the repetition
                // before.
                transform::forgetKeptSource();
                awaitBackground();
                watch.start();
                const auto t0 = Clock::now();
                w->mnuTranslate_Click();
                // One pass of the event loop after the click marks the first screen, shown_ms;
                // product_ms goes on until the indexing has ended as well.
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                shown.add(msSince(t0));
                settle();
                // Until the view holds the whole text, as the pane's fill is waited for.
                if (LongLineView* v = w->resultWindow()->longLineView())
                    while (v->isIndexing())
                        QCoreApplication::processEvents(QEventLoop::AllEvents);
                product.add(msSince(t0));
                gap.add(watch.stop());
            };
            const auto runFloors = [&] {
                engine.add(timed([&] { engineFloor(xml, xsl, out); }));
                const QByteArray utf8(reinterpret_cast<const char*>(out.data), out.size);
                widget.add(widgetFloor(utf8, w->resultWindow()->size()));
            };
            // The order alternates so that a drift in the machine's load hits both sides alike.
            // Repetition 0 starts with the product, so the result window exists by the time the
            // floors ask for its size. Each repetition adds one sample to every series, which
            // keeps them paired by index for medianPairRatio.
            if (r % 2 == 0) {
                runProduct();
                runFloors();
            } else {
                runFloors();
                runProduct();
            }
        }
        frmDebug* d = w->resultWindow();
        if (!d->isLongLineViewShown())
            fail(std::string(name) + ": the output did not go to the long-line view");
        LongLineView* view = d->longLineView();
        const text::LongLineText& doc = view->document();
        qsizetype chars = 0;
        for (qsizetype l = 0; l < doc.lineCount(); ++l)
            chars += doc.line(l).end().ch;
        // Compares with the last repetition's engine output, which is why out lives outside the
        // loop.
        if (QString::fromUtf8(reinterpret_cast<const char*>(out.data), out.size) != view->text())
            fail(std::string(name) + ": the view's text differs from the engine's output");

        // In the view: to the end of the line, a find through all of it, a copy of all of it.
        view->setFocus();
        const double toEnd = timed([&] {
            key(view, Qt::Key_End, Qt::ControlModifier);
            view->viewport()->repaint();
        });
        // Back to the start, so that the search has the whole text ahead of it.
        key(view, Qt::Key_Home, Qt::ControlModifier);
        const text::FindOptions exact {true, false, false};
        const double findMiss = timed([&] {
            view->find(QStringLiteral("\u3042no such text\u3042"), exact, false);
            view->viewport()->repaint();
        });
        // The find bar's default: letters of either case.
        const double findMissAnyCase = timed([&] {
            view->find(QStringLiteral("\u3042no such text\u3042"), {}, false);
            view->viewport()->repaint();
        });
        const QString lastWord = view->text().right(12);
        key(view, Qt::Key_Home, Qt::ControlModifier);
        const double findAtEnd = timed([&] {
            view->find(lastWord, exact, false);
            view->viewport()->repaint();
        });
        const double copyAll = timed([&] {
            view->selectAll();
            view->copy();
        });
        // Reading the clipboard back stays outside the timing, and only the lengths are compared.
        if (QGuiApplication::clipboard()->text().size() != view->text().size())
            fail("the copy is not the whole text");

        // The report looks these rows up by their key strings, so a key renamed here has to be
        // renamed there too.
        row("longlines", name, mb, "reps", reps);
        row("longlines", name, mb, "product_ms", product.median());
        row("longlines", name, mb, "shown_ms", shown.median());
        row("longlines", name, mb, "engine_ms", engine.median());
        row("longlines", name, mb, "widget_ms", widget.median());
        row("longlines", name, mb, "pair_ratio", medianPairRatio(product, engine, widget));
        // A quotient of two medians, unlike pair_ratio, which is worked out from the paired
        // samples.
        row("longlines", name, mb, "shown_ratio", shown.median() / engine.median());
        // The worst repetition and not the median, since a single long stall is what this row is
        // there to show.
        row("longlines", name, mb, "gap_ms", gap.worst());
        row("longlines", name, mb, "output_chars", double(chars));
        row("longlines", name, mb, "output_lines", double(doc.lineCount()));
        row("longlines", name, mb, "longest_line", double(doc.longestLine()));
        row("longlines", name, mb, "view_bytes_per_char", double(view->memoryBytes()) / double(chars));
        row("longlines", name, mb, "utf8_bytes_per_char", double(out.size) / double(chars));
        row("longlines", name, mb, "to_end_ms", toEnd);
        row("longlines", name, mb, "find_miss_ms", findMiss);
        row("longlines", name, mb, "find_miss_any_case_ms", findMissAnyCase);
        row("longlines", name, mb, "find_end_ms", findAtEnd);
        row("longlines", name, mb, "copy_all_ms", copyAll);
        progress("longlines %d MB %-17s product %8.1f  shown %8.1f  engine %8.1f  widget %8.1f  gap %6.1f ms",
                 mb, name, product.median(), shown.median(), engine.median(), widget.median(),
                 gap.worst());
    }
    std::_Exit(0);
}

// The rows of `longlines` as one Markdown table.
int modeLongLinesReport(const Args& a)
{
    const auto v = readSection(a.str("in"), "longlines");
    const auto get = [&](const std::string& n, int mb, const char* k) {
        const auto it = v.find({n, mb, k});
        // A missing row becomes NaN, which fails every "<=" and so prints as MISSED rather than
        // passing unnoticed.
        return it == v.end() ? std::nan("") : it->second;
    };
    const auto mark = [](bool ok) { return ok ? "ok" : "MISSED"; };
    // The limits in this heading are only text; the verdicts come from the comparisons in the
    // row's printf, so a changed limit belongs in both. They test the unrounded value: a ratio of
    // 1.104 prints as "1.10 MISSED".
    std::printf("\n| one-line output | MB | chars | Ctrl+G whole | engine + view floor | ratio (≤ 1.1) "
                "| first screen / engine (≤ 1.05) | longest stall (≤ 100 ms) | to the end (≤ 500 ms) "
                "| find (≤ 500 ms) | copy all | view B/char (of it UTF-8) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const char* n : kSheets) {
        // Results for other sizes are not printed, and a size without a product_ms row is skipped.
        for (int mb : {1, 10, 50}) {
            if (std::isnan(get(n, mb, "product_ms")))
                continue;
            const double ratio = get(n, mb, "pair_ratio");
            const double first = get(n, mb, "shown_ratio");
            const double stall = get(n, mb, "gap_ms");
            const double toEnd = get(n, mb, "to_end_ms");
            // The slower of the two exact searches has to meet the limit; the any-case search is
            // measured but does not enter the table.
            const double find = std::max(get(n, mb, "find_miss_ms"), get(n, mb, "find_end_ms"));
            std::printf("| %s | %d | %.0f | %.0f ms | %.0f + %.0f ms | %.2f %s | %.2f %s | %.0f ms %s "
                        "| %.1f ms %s | %.1f ms %s | %.0f ms | %.3f (%.3f) |\n",
                        n, mb, get(n, mb, "output_chars"), get(n, mb, "product_ms"),
                        get(n, mb, "engine_ms"), get(n, mb, "widget_ms"), ratio, mark(ratio <= 1.1),
                        first, mark(first <= 1.05), stall, mark(stall <= 100), toEnd,
                        mark(toEnd <= 500), find, mark(find <= 500), get(n, mb, "copy_all_ms"),
                        get(n, mb, "view_bytes_per_char"), get(n, mb, "utf8_bytes_per_char"));
        }
    }
    return 0;
}
