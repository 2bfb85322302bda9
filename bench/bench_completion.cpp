// The stylesheet pane's completion list with a large document in the XML pane: how long its
// names take to collect (in the background), and from the key to the list on the screen.
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "core/transform/NameCollector.h"
#include "gui/panes/CompletionList.h"
#include "gui/panes/TextPane.h"

#include <QTest>

using namespace bench;

namespace {

struct Case {
    const char* name;
    QString key;  // typed; empty: Ctrl+Space
    bool typed() const { return !key.isEmpty(); }
};

// Leaves the stylesheet as it found it after each repetition, so `caret`, an offset into the
// unchanged text, stays right for the next one.
Samples timeList(frmMain& w, qsizetype caret, const Case& c, int reps)
{
    TextPane* pane = controls(w).txtXSL;
    Samples s;
    for (int r = 0; r < reps; ++r) {
        pane->setSelStart(caret);
        pane->setFocus();
        settle();
        const auto t0 = Clock::now();
        if (c.typed())
            QTest::sendKeyEvent(QTest::Click, pane, Qt::Key_unknown, c.key, Qt::NoModifier);
        else
            QTest::keyClick(pane, Qt::Key_Space, Qt::ControlModifier);
        // Inside the timed span, so that work the key left queued counts too; the settling before
        // `t0` and after the cleanup does not.
        settle();
        s.add(msSince(t0));
        if (!w.completionList()->isOpen())
            fail(std::string("no completion list for ") + c.name);
        // Escape first, to close the list, then Backspace for the typed character. Ctrl+Space
        // typed none, so a Backspace there would eat into the stylesheet itself.
        QTest::keyClick(pane, Qt::Key_Escape);
        if (c.typed())
            QTest::keyClick(pane, Qt::Key_Backspace);
        settle();
    }
    return s;
}

void measure(frmMain& w, const QString& doc, int mb, const char* suffix, int reps)
{
    controls(w).txtXML->setText(doc);
    settle();
    const auto t0 = Clock::now();
    w.collectDocumentNames();
    // Blocks until the background collection is done, so `collect` covers all of it and the lists
    // timed below have their names ready.
    w.documentNames().wait();
    const double collect = msSince(t0);
    const auto names = w.documentNames().names();
    const std::string tag = std::string("names") + suffix;
    row("completion", tag, mb, "collect_ms", collect);
    row("completion", tag, mb, "names", double(names->elements.size() + names->attributes.size()));
    progress("completion %d MB%s: %lld names collected in %.0f ms (in the background)", mb, suffix,
             static_cast<long long>(names->elements.size() + names->attributes.size()), collect);

    const QString sheet = controls(w).txtXSL->text();
    // The 8 and 4 are the lengths of `select="` and `<td>`, putting the caret just before `@id`
    // and just after the tag. A missing text gives -1, hence 7 or 3, which the check below
    // catches; a match at offset 0 still passes.
    const qsizetype select = sheet.indexOf(QStringLiteral("select=\"@id\"")) + 8;
    const qsizetype content = sheet.indexOf(QStringLiteral("<td>")) + 4;
    if (select < 8 || content < 4)
        fail("the stylesheet has no place to complete at");
    const Case cases[] = {{"element", QStringLiteral("<")},
                          {"step", QStringLiteral("/")},
                          {"ctrlspace", QString()}};
    for (const Case& c : cases) {
        // `<` is typed in element content, the other two cases complete inside the attribute
        // value: the step makes it `select="/@id"`. The `string_view` compares characters, where
        // two `const char*` would compare addresses.
        const Samples s = timeList(w, std::string_view(c.name) == "element" ? content : select, c, reps);
        const std::string name = c.name + std::string(suffix);
        row("completion", name, mb, "reps", double(s.values.size()));
        row("completion", name, mb, "median_ms", s.median());
        row("completion", name, mb, "worst_ms", s.worst());
        progress("completion %d MB %-14s median %.2f worst %.2f ms", mb, name.c_str(), s.median(),
                 s.worst());
    }
}

}  // namespace

int modeCompletion(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const int reps = a.num("reps", 30);
    Program p(argc, argv);
    frmMain& w = *p.w;
    const QString doc = readText(dataFile(a.str("data"), mb));
    controls(w).txtXSL->setText(readText(a.str("xsldir") + "/report.xsl"));
    measure(w, doc, mb, "", reps);
    // The same with as many names as are kept: a list that long is the worst the pane shows.
    QString many = doc;
    // In a document closed by its root's end tag, the last `<` starts that tag, so the 5000
    // distinct empty elements, `name0` to `name4999`, land inside the root and the text stays
    // well-formed.
    const qsizetype end = many.lastIndexOf(u'<');
    QString extra;
    for (int i = 0; i < 5000; ++i)
        extra += QStringLiteral("<name%1/>").arg(i);
    many.insert(end, extra);
    measure(w, many, mb, "_cap", reps);
    p.checkNoMessage("completion");
    std::_Exit(0);
}
