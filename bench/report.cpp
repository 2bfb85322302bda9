// `tolvane_bench report in=FILE`: the collected rows as one Markdown table, each target marked.

#include "common.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <tuple>

using namespace bench;

namespace {

using Key = std::tuple<std::string, std::string, int, std::string>;

// Measurements looked up by section, name, size and key, loaded once from a tab-separated file.
// The rows may come in any order, since the report asks for each value by its full key.
class Results {
public:
    explicit Results(const std::string& path)
    {
        std::ifstream in(path);
        if (!in)
            fail("cannot read " + path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string section, name, size, key, value;
            // A row such as ctrlg, report, 10, product_ms, 42.5 is stored under its first four
            // fields. The reads stop at the first one that fails, so a line with fewer than five
            // fields, or with nothing after the fourth tab, is skipped without an error.
            if (std::getline(s, section, '\t') && std::getline(s, name, '\t')
                && std::getline(s, size, '\t') && std::getline(s, key, '\t')
                && std::getline(s, value))
                m_values[{section, name, std::atoi(size.c_str()), key}] = std::atof(value.c_str());
        }
    }
    bool has(const std::string& section, const std::string& name, int size,
             const std::string& key) const
    {
        return m_values.count({section, name, size, key}) > 0;
    }
    double get(const std::string& section, const std::string& name, int size,
               const std::string& key) const
    {
        const auto it = m_values.find({section, name, size, key});
        // A missing value is NaN rather than 0, so it spreads through sums and ratios and shows as
        // "n/a" in ms() and ratio(). Comparisons with NaN such as q <= limit are false, so a row
        // with a target and a missing input is judged missed, not met.
        return it == m_values.end() ? std::nan("") : it->second;
    }

private:
    std::map<Key, double> m_values;
};

std::string fmt(const char* f, double v)
{
    // The format has to hold exactly one conversion for a double; text beyond 63 characters is cut
    // off.
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

std::string ms(double v)
{
    // NaN has to be caught first, as it would fail both comparisons below and reach the last
    // format. The decimals shrink as the value grows: 9.87 gives "9.87 ms", 42.5 gives "42.5 ms"
    // and 250 gives "250 ms".
    if (std::isnan(v))
        return "n/a";
    if (v < 10)
        return fmt("%.2f ms", v);
    if (v < 100)
        return fmt("%.1f ms", v);
    return fmt("%.0f ms", v);
}

std::string mib(double kb)
{
    // The input is in units of 1024 bytes, so 2048 becomes "2 MiB".
    return fmt("%.0f MiB", kb / 1024);
}

std::string ratio(double v)
{
    return std::isnan(v) ? "n/a" : fmt("%.2fx", v);
}

// Writes each row to standard output as soon as it is added and keeps only the tally and the names
// of missed rows, which the closing summary needs.
struct Table {
    int met = 0;
    int missed = 0;
    std::vector<std::string> missedNames;

    // Has to be printed once before the first add(). Its nine columns are in the order in which
    // add() writes its cells, so a change to one needs the same change in the other.
    void header()
    {
        std::cout
            << "| Benchmark | Size | Reps | Measured | Floor | Ratio | Target | Result | Notes |\n"
               "|---|---|---|---|---|---|---|---|---|\n";
    }
    // judged: 1 met, 0 missed, -1 no target for this row.
    void add(const std::string& bench, const std::string& size, const std::string& reps,
             const std::string& measured, const std::string& floor, const std::string& ratio,
             const std::string& target, int judged, const std::string& notes)
    {
        // The dash stays for rows without a target; they enter neither count, so the totals at the
        // end cover judged rows alone.
        std::string result = "—";
        if (judged == 1) {
            result = "met";
            ++met;
        } else if (judged == 0) {
            result = "**MISSED**";
            ++missed;
            // The size is part of the name because one benchmark can miss at several sizes, for
            // instance "Ctrl+G `report` 10 MB".
            missedNames.push_back(bench + " " + size);
        }
        std::cout << "| " << bench << " | " << size << " | " << reps << " | " << measured << " | "
                  << floor << " | " << ratio << " | " << target << " | " << result << " | " << notes
                  << " |\n";
    }
};

// The median of the per-repetition ratios where the run gave it, else the ratio of medians.
double pairedRatio(const Results& r, const char* section, const char* name, int mb,
                   double ofMedians)
{
    // The two can differ: pairs of 10/10, 30/20 and 20/40 have ratios 1, 1.5 and 0.5 with median
    // 1, and the medians 20 and 20 also give 1, but one slow pair shifts them differently. The
    // caller computes the fallback in either case.
    return r.has(section, name, mb, "pair_ratio") ? r.get(section, name, mb, "pair_ratio")
                                                  : ofMedians;
}

int judge(bool hasTarget, bool ok)
{
    // Without a target the value of ok is ignored, so callers can pass the comparison
    // unconditionally and switch judging on by size.
    return hasTarget ? (ok ? 1 : 0) : -1;
}

std::string sizeLabel(int mb)
{
    return std::to_string(mb) + " MB";
}

std::string count(double v)
{
    return fmt("%.0f", v);
}

}  // namespace

// Goes through the sections in a fixed order, whatever the order in the file. A block first asks
// whether its main measurement exists and leaves the row out if not, so a partial run still gives
// a valid table and benchmarks that were not run do not count as missed.
int modeReport(const Args& a)
{
    const Results r(a.str("in"));
    Table t;
    t.header();
    // The same names as kStylesheets in program.h. They are part of the lookup keys, so a
    // stylesheet missing from this list gets no row even if it was measured.
    const char* sheets[] = {"identity", "report", "grouping", "recursive", "summary"};

    // 1. Ctrl+G
    for (int mb : {1, 10, 50}) {
        for (const char* s : sheets) {
            if (!r.has("ctrlg", s, mb, "product_ms"))
                continue;
            const double product = r.get("ctrlg", s, mb, "product_ms");
            const double engine = r.get("ctrlg", s, mb, "engine_ms");
            const double widget = r.get("ctrlg", s, mb, "widget_ms");
            // The floor is the engine's time plus the widget's, since the run has to do both. With
            // 120 ms against 60 + 40 the ratio is 1.20.
            const double q = pairedRatio(r, "ctrlg", s, mb, product / (engine + widget));
            // The small input gets a wider limit: a ratio of 1.20 is met at 1 MB but missed at 10
            // and 50 MB.
            const double limit = mb == 1 ? 1.5 : 1.15;
            std::string notes = "output " + count(r.get("ctrlg", s, mb, "output_chars")) + " chars";
            if (r.has("ctrlg", s, mb, "shown_ms"))
                notes += "; its start shown at " + ms(r.get("ctrlg", s, mb, "shown_ms"));
            // The xsltproc time is given for comparison in the notes and takes no part in the
            // verdict.
            if (r.has("ctrlg", s, mb, "xsltproc_ms"))
                notes += "; xsltproc " + ms(r.get("ctrlg", s, mb, "xsltproc_ms")) + " ("
                    + count(r.get("ctrlg", s, mb, "xsltproc_reps")) + "x)";
            t.add(std::string("Ctrl+G `") + s + "`", sizeLabel(mb),
                  count(r.get("ctrlg", s, mb, "reps")), ms(product),
                  "engine " + ms(engine) + " + widget " + ms(widget) + " = " + ms(engine + widget),
                  ratio(q), "≤ " + fmt("%.2f", limit) + "x", judge(true, q <= limit), notes);
        }
    }

    // 1b. Ctrl+G again after an edit of the stylesheet: the kept document, no XML parse.
    for (int mb : {1, 10, 50}) {
        for (const char* s : sheets) {
            if (!r.has("again", s, mb, "product_ms"))
                continue;
            const double product = r.get("again", s, mb, "product_ms");
            const double rest = r.get("again", s, mb, "rest_ms");
            const double widget = r.get("again", s, mb, "widget_ms");
            const double parse = r.get("again", s, mb, "parse_ms");
            // The parse time is left out of this floor because the document is kept; it appears in
            // the notes alone.
            const double q = pairedRatio(r, "again", s, mb, product / (rest + widget));
            // The share is taken of parse and rest together: a parse of 30 ms with a rest of 70 ms
            // reads 30% of a 100 ms engine floor.
            std::string notes = "XML parse " + ms(parse) + " = "
                + fmt("%.0f%%", 100 * parse / (parse + rest)) + " of the engine floor "
                + ms(parse + rest) + "; kept document "
                + fmt("%.0f MiB", r.get("again", s, mb, "kept_mib"));
            if (r.has("ctrlg", s, mb, "product_ms"))
                notes += "; first Ctrl+G " + ms(r.get("ctrlg", s, mb, "product_ms"));
            // Only the largest size is judged; the others are listed with a dash as target.
            const bool target = mb == 50;
            t.add(std::string("Ctrl+G again after a stylesheet edit `") + s + "`", sizeLabel(mb),
                  count(r.get("again", s, mb, "reps")), ms(product),
                  "engine without XML parse " + ms(rest) + " + widget " + ms(widget) + " = "
                      + ms(rest + widget),
                  ratio(q), target ? "≤ 1.05x" : "—", judge(target, q <= 1.05), notes);
            // An additional row from the same product time, made only for `summary` at 50 MB and
            // only if the first-run section has an xsltproc time. With 400 ms for xsltproc the
            // limit is 120 ms, so 100 ms shows as 0.25x and is met.
            if (std::string(s) == "summary" && target && r.has("ctrlg", s, mb, "xsltproc_ms")) {
                const double xsltproc = r.get("ctrlg", s, mb, "xsltproc_ms");
                t.add("Ctrl+G again after a stylesheet edit `summary` against xsltproc",
                      sizeLabel(mb), count(r.get("again", s, mb, "reps")), ms(product),
                      "xsltproc " + ms(xsltproc), ratio(product / xsltproc), "≤ 0.30x",
                      judge(true, product <= 0.3 * xsltproc), "small output: counts and sums");
            }
        }
    }

    // 2. Editing
    for (const auto& [name, label] :
         {std::pair<const char*, const char*> {"enter", "Enter with indentation"},
          {"snippet", "Snippet insertion"}}) {
        for (int mb : {1, 10, 50}) {
            if (!r.has("edit", name, mb, "worst_ms"))
                continue;
            const double worst = r.get("edit", name, mb, "worst_ms");
            // The verdict rests on the worst repetition, not the median, so one slow keystroke at
            // 50 MB is enough to miss the target.
            const bool target = mb == 50;
            t.add(label, sizeLabel(mb), count(r.get("edit", name, mb, "reps")),
                  "median " + ms(r.get("edit", name, mb, "median_ms")) + ", worst " + ms(worst),
                  "—", "—", target ? "worst ≤ 5 ms" : "—", judge(target, worst <= 5),
                  "caret mid-pane");
        }
    }
    for (int mb : {1, 10, 50}) {
        if (!r.has("edit", "tabs", mb, "worst_ms"))
            continue;
        const double worst = r.get("edit", "tabs", mb, "worst_ms");
        const int steps = int(r.get("edit", "tabs", mb, "undo_steps"));
        // Two rules share this row. The time limit holds at 10 MB alone, while a single undo step
        // is demanded at every size, which is why judge() below is always given a target. At 50 MB
        // a worst time of 900 ms with one step is met, but two steps are a miss.
        const bool target = mb == 10;
        const double median = r.get("edit", "tabs", mb, "median_ms");
        const bool hasFill = r.has("edit", "tabs", mb, "fill_ms");
        // The 0 is a placeholder: the floor and ratio cells test hasFill before using it, so the
        // division by it does not take place.
        const double fill = hasFill ? r.get("edit", "tabs", mb, "fill_ms") : 0;
        t.add("Tab replacement", sizeLabel(mb), count(r.get("edit", "tabs", mb, "reps")),
              "median " + ms(median) + ", worst " + ms(worst),
              hasFill ? "widget fill " + ms(fill) : "—", hasFill ? ratio(median / fill) : "—",
              target ? "worst ≤ 500 ms, 1 undo step" : "1 undo step",
              judge(true, (!target || worst <= 500) && steps == 1),
              std::to_string(steps) + " undo step(s); undo "
                  + ms(r.get("edit", "tabs", mb, "undo_ms")));
    }

    // The editing component at 50 MB, highlighting on.
    {
        const int mb = 50;
        // Measured once per run, so the repetitions cell is a fixed 1 and the single time is
        // judged directly.
        if (r.has("editor", "fill", mb, "ms")) {
            const double fill = r.get("editor", "fill", mb, "ms");
            t.add("Editor fill + first paint", sizeLabel(mb), "1", ms(fill), "—", "—", "≤ 400 ms",
                  judge(true, fill <= 400), "XML highlighting, line numbers, folding");
        }
        for (const auto& [name, label] :
             {std::pair<const char*, const char*> {"type", "Editor typed character"},
              {"enter", "Editor Enter"}}) {
            if (!r.has("editor", name, mb, "worst_ms"))
                continue;
            // Judged at the same 5 ms as the editing rows above, but these times include a paint.
            const double worst = r.get("editor", name, mb, "worst_ms");
            t.add(label, sizeLabel(mb), count(r.get("editor", name, mb, "reps")),
                  "median " + ms(r.get("editor", name, mb, "median_ms")) + ", worst " + ms(worst),
                  "—", "—", "worst ≤ 5 ms", judge(true, worst <= 5), "caret mid-pane, with a paint");
        }
        if (r.has("editor", "findall", mb, "ms")) {
            const double find = r.get("editor", "findall", mb, "ms");
            t.add("Editor find all", sizeLabel(mb), "1", ms(find), "—", "—", "≤ 500 ms",
                  judge(true, find <= 500),
                  count(r.get("editor", "findall", mb, "matches")) + " regex matches marked");
        }
        // Passing -1 directly keeps this row out of both totals; it is there for information.
        if (r.has("editor", "scrollend", mb, "ms"))
            t.add("Editor scroll to the end", sizeLabel(mb), "1",
                  ms(r.get("editor", "scrollend", mb, "ms")), "—", "—", "—", -1,
                  "the lines there styled and painted");
    }

    // 3. Opening a file
    for (int mb : {10, 50}) {
        // The loop asks for 10 and 50 MB only, so a 1 MB measurement of opening a file would not
        // show up in the table.
        if (!r.has("open", "xml", mb, "product_ms"))
            continue;
        const double product = r.get("open", "xml", mb, "product_ms");
        const double engine = r.get("open", "xml", mb, "engine_ms");
        const double widget = r.get("open", "xml", mb, "widget_ms");
        const double q = pairedRatio(r, "open", "xml", mb, product / (engine + widget));
        const bool target = mb == 50;
        t.add("Open XML file", sizeLabel(mb), count(r.get("open", "xml", mb, "reps")), ms(product),
              "engine " + ms(engine) + " + widget " + ms(widget) + " = " + ms(engine + widget),
              ratio(q), target ? "≤ 1.15x" : "—", judge(target, q <= 1.15),
              "into the empty XML pane");
    }

    // The XPath panel: the first expression parses the pane's text, the second evaluates on the
    // document the worker kept.
    for (const char* which : {"first", "second"}) {
        if (!r.has("xpath", which, 50, "product_ms"))
            continue;
        const double product = r.get("xpath", which, 50, "product_ms");
        const double engine = r.get("xpath", which, 50, "engine_ms");
        // Both rows take the repetition count, and the second also the size of the kept document,
        // from the entries stored under "first". The floor differs: parsing counts for the first
        // expression only. Neither row has a target.
        t.add(std::string("XPath panel, ") + which + " expression", sizeLabel(50),
              count(r.get("xpath", "first", 50, "reps")), ms(product),
              std::string(which == std::string("first") ? "parse + eval " : "eval ") + ms(engine),
              ratio(product / engine), "—", judge(false, true),
              which == std::string("first")
                  ? std::string("//item[@id='x']")
                  : "count(//*); kept document "
                      + fmt("%.0f MiB", r.get("xpath", "first", 50, "kept_mib")));
    }

    // Rules for the node at the caret: a 200-rule stylesheet, once its context exists; the
    // context itself and a key() pattern's first table apart.
    if (r.has("rules", "answer", 50, "product_ms")) {
        const double product = r.get("rules", "answer", 50, "product_ms");
        // The measured cell shows product_ms, yet the verdict uses the slowest answer: a
        // product_ms of 20 ms with a worst of 130 ms is a miss.
        const double worst = r.get("rules", "answer", 50, "max_ms");
        t.add("Rules for this node (200 rules)", sizeLabel(50),
              count(r.get("rules", "answer", 50, "nodes")), ms(product),
              "match " + ms(r.get("rules", "answer", 50, "match_ms")) + " + caret "
                  + ms(r.get("rules", "answer", 50, "locate_ms")),
              "—", "≤ 100 ms", judge(true, worst <= 100),
              "worst " + ms(worst) + "; context first made in "
                  + ms(r.get("rules", "context", 50, "product_ms")) + ", caret marks "
                  + ms(r.get("rules", "marks", 50, "product_ms"))
                  + " once per text; with a key() pattern: first "
                  + ms(r.get("rules", "key_first", 50, "product_ms")) + " (key tables "
                  + ms(r.get("rules", "key_first", 50, "key_tables_ms")) + "), then "
                  + ms(r.get("rules", "key_second", 50, "product_ms")));
    }

    // Traced and profiled runs against a plain run of the same stylesheet on the kept document,
    // and the plain run again after traced ones in the same process.
    for (const char* sheet : {"identity", "recursive", "report"}) {
        const int mb = 10;
        if (!r.has("insight", sheet, mb, "plain_ms"))
            continue;
        // This one plain time is the divisor for both the traced and the profiled row, so an
        // outlier in it would move both verdicts.
        const double plain = r.get("insight", sheet, mb, "plain_ms");
        const std::string reps = count(r.get("insight", sheet, mb, "reps"));
        const double traced = r.get("insight", sheet, mb, "traced_ms");
        const double profiled = r.get("insight", sheet, mb, "profiled_ms");
        const double rows = r.get("insight", sheet, mb, "trace_rows");
        const double bytes = r.get("insight", sheet, mb, "trace_bytes");
        // The verdict multiplies the plain time instead of testing the printed ratio, so rounding
        // to two decimals cannot change it. Bytes a row is an average, 48000 bytes over 1000 rows
        // giving 48.0, and a run without rows prints 0.0 instead of dividing by zero.
        t.add(std::string("Traced run, ") + sheet, sizeLabel(mb), reps, ms(traced),
              "plain " + ms(plain), ratio(traced / plain), "≤ 2x", judge(true, traced <= 2 * plain),
              fmt("%.0f rows, ", rows) + fmt("%.1f B a row; hooks alone ", rows > 0 ? bytes / rows : 0.0)
                  + ms(r.get("insight", sheet, mb, "hooks_only_ms")));
        t.add(std::string("Profiled run, ") + sheet, sizeLabel(mb), reps, ms(profiled),
              "plain " + ms(plain), ratio(profiled / plain), "≤ 1.5x",
              judge(true, profiled <= 1.5 * plain), "");
    }
    if (r.has("insight", "identity", 10, "plain_after_trace_ms")) {
        const double after = r.get("insight", "identity", 10, "plain_after_trace_ms");
        const double none = r.get("insight", "identity", 10, "plain_after_none_ms");
        // With a limit of 2% the printed ratio can hide a miss: 102.3 ms against 100 ms shows as
        // 1.02x but is over the limit of 102 ms.
        t.add("Plain run after a traced one, identity", sizeLabel(10), "5 × 3", ms(after),
              "no trace in the process " + ms(none), ratio(after / none), "≤ 1.02x",
              judge(true, after <= 1.02 * none), "a process of each, alternating");
    }

    // The debug run: breakpoints that never hit against Ctrl+G; a step key to the next stop shown.
    for (const char* sheet : {"identity", "report", "recursive"}) {
        // The stored name is built from the stylesheet and a suffix, as in "identity-never-hit";
        // it has to match the name in the results file exactly.
        const std::string name = std::string(sheet) + "-never-hit";
        if (!r.has("debug", name, 10, "debug_ms"))
            continue;
        // This ratio is taken as stored and not worked out from the two times in the row, so it
        // need not equal their quotient.
        const double q = r.get("debug", name, 10, "ratio");
        t.add(std::string("Debug run, breakpoints never hit, ") + sheet, sizeLabel(10),
              count(r.get("debug", name, 10, "reps")), ms(r.get("debug", name, 10, "debug_ms")),
              "Ctrl+G " + ms(r.get("debug", name, 10, "plain_ms")), ratio(q), "≤ 2.5x",
              judge(true, q <= 2.5), "an XML-pane line and the stylesheet's last line");
    }
    for (const char* name : {"report-over", "recursive-into", "identity-over"}) {
        if (!r.has("debugstep", name, 50, "worst_ms"))
            continue;
        const double worst = r.get("debugstep", name, 50, "worst_ms");
        // The measured cell holds the worst step and the floor cell the median. The output time in
        // the notes is clamped at zero, so a stored -3 prints as 0.00 ms; a missing value ends up
        // as 0 there too.
        t.add(std::string("Step key to the next stop shown, ") + name, sizeLabel(50),
              count(r.get("debugstep", name, 50, "steps")), ms(worst),
              "median " + ms(r.get("debugstep", name, 50, "median_ms")), "—", "≤ 50 ms worst",
              judge(true, worst <= 50),
              "output so far after the pause: median "
                  + ms(std::max(0.0, r.get("debugstep", name, 50, "output_so_far_median_ms"))));
    }

    // The completion list in the stylesheet pane, the XML pane holding the document.
    for (const char* suffix : {"", "_cap"}) {
        const int mb = 50;
        // The suffix is added to the name of the list and to each case below, so one pass reads
        // "names" with "element" and the other "names_cap" with "element_cap".
        const std::string names = std::string("names") + suffix;
        if (!r.has("completion", names, mb, "names"))
            continue;
        // Built once and repeated in the notes of each case, because the three cases of a pass
        // work on the same set of names.
        const std::string held = count(r.get("completion", names, mb, "names")) + " names, collected in "
            + ms(r.get("completion", names, mb, "collect_ms")) + " in the background";
        const std::pair<const char*, const char*> cases[] = {
            {"element", "after \"<\""}, {"step", "after \"/\" in select"}, {"ctrlspace", "Ctrl+Space in select"}};
        for (const auto& [name, label] : cases) {
            const std::string key = name + std::string(suffix);
            if (!r.has("completion", key, mb, "median_ms"))
                continue;
            // The limit here is strict, unlike most of the others: exactly 50 ms is a miss.
            const double worst = r.get("completion", key, mb, "worst_ms");
            t.add(std::string("Completion list ") + label, sizeLabel(mb),
                  count(r.get("completion", key, mb, "reps")),
                  ms(r.get("completion", key, mb, "median_ms")) + " (worst " + ms(worst) + ")", "—",
                  "—", "worst < 50 ms", judge(true, worst < 50), "key to list painted; " + held);
        }
    }

    // 4. Start-up
    if (r.has("startup", "tolvane", 0, "show_ms")) {
        const double shown = r.get("startup", "tolvane", 0, "show_ms");
        t.add("Start-up to main window shown", "—", count(r.get("startup", "tolvane", 0, "runs")),
              ms(shown) + " (best " + ms(r.get("startup", "tolvane", 0, "show_best_ms"))
                  + ", worst " + ms(r.get("startup", "tolvane", 0, "show_worst_ms")) + ")",
              "—", "—", "< 300 ms", judge(true, shown < 300),
              "real `tolvane` binary, process start to Show; QApplication at "
                  + ms(r.get("startup", "tolvane", 0, "app_ms")) + ", first paint done at "
                  + ms(r.get("startup", "tolvane", 0, "painted_ms")));
    }

    // The rendered preview, next to the text view.
    for (int mb : {1, 10, 50}) {
        // These rows have no target; the time at which the text view was filled stands in the
        // notes so that the two views can be compared.
        if (!r.has("preview", "report", mb, "preview_ms"))
            continue;
        std::string notes = "text view filled at " + ms(r.get("preview", "report", mb, "text_ms"));
        if (r.has("preview", "report", mb, "stall_ms"))
            notes += "; longest pause of the main window while loading "
                + ms(r.get("preview", "report", mb, "stall_ms"));
        t.add("Ctrl+G `report` to preview loaded", sizeLabel(mb),
              count(r.get("preview", "report", mb, "reps")),
              ms(r.get("preview", "report", mb, "preview_ms")), "—", "—", "—", -1, notes);
    }

    // The preview of an output at its size limit: laid out in time, page processes in bounds.
    for (const char* shape : {"table", "wide", "paragraphs", "divisions"}) {
        const int mb = 8;
        if (!r.has("previewlimit", shape, mb, "laid_out_ms"))
            continue;
        const double laidOut = r.get("previewlimit", shape, mb, "laid_out_ms");
        // The target is given in decimal bytes but compared in MiB: 1.5e9 / 1048576 is about
        // 1430.5, so 1430 passes and 1431 does not. Time and memory both have to be within bounds
        // for the row to be met.
        const double pages = r.get("previewlimit", shape, mb, "pages_peak_mb");
        t.add(std::string("HTML output at the preview's limit (") + shape + ")", sizeLabel(mb), "1",
              ms(laidOut) + ", page processes " + fmt("%.0f MiB", pages), "—", "—",
              "≤ 10 s, ≤ 1.5 GB (1430 MiB)",
              judge(true, laidOut <= 10000 && pages <= 1.5e9 / (1 << 20)),
              "loaded at " + ms(r.get("previewlimit", shape, mb, "load_ms"))
                  + "; program after closing "
                  + fmt("%.0f MiB", r.get("previewlimit", shape, mb, "rss_closed_mb")));
    }

    // 5. Peak memory
    for (const char* s : sheets) {
        const int mb = 50;
        // The allowance is derived from the floor's peak, so a stylesheet with only one of the two
        // peaks gets no row.
        if (!r.has("mem", s, mb, "product_peak_kb") || !r.has("mem", s, mb, "floor_peak_kb"))
            continue;
        const double product = r.get("mem", s, mb, "product_peak_kb");
        const double floor = r.get("mem", s, mb, "floor_peak_kb");
        const double chars = r.get("mem", s, mb, "pane_chars");
        // All terms are in KB, hence the division of the two bytes per character by 1024. A floor
        // of 200000 KB and 51200000 characters allow 260000 + 100000 = 360000 KB, printed as 352
        // MiB.
        const double allowance = 1.3 * floor + 2 * chars / 1024;
        std::string notes = "panes " + fmt("%.1f", chars / 1e6) + " M chars; RSS before Ctrl+G "
            + mib(r.get("mem", s, mb, "product_before_kb"));
        if (r.has("mem", s, mb, "product_after_kb"))
            notes += ", right after " + mib(r.get("mem", s, mb, "product_after_kb"));
        if (r.has("mem", s, mb, "product_idle_kb"))
            notes += ", " + count(r.get("mem", s, mb, "idle_s")) + " s later "
                + mib(r.get("mem", s, mb, "product_idle_kb"));
        // A missing flag is NaN, which also differs from 1, so the warning appears unless the
        // reset is positively recorded.
        if (r.get("mem", s, mb, "peak_reset") != 1)
            notes += "; peak not reset: includes set-up";
        if (r.has("mem", s, mb, "widget_peak_kb"))
            notes += "; the XML text and the output in two plain QPlainTextEdits alone: "
                + mib(r.get("mem", s, mb, "widget_peak_kb")) + " (of which Qt before filling "
                + mib(r.get("mem", s, mb, "widget_before_kb")) + ")";
        t.add(std::string("Peak memory of Ctrl+G `") + s + "`", sizeLabel(mb), "1", mib(product),
              "floor " + mib(floor) + "; 1.3 × floor + 2 B × chars = " + mib(allowance),
              fmt("%.2f", product / allowance) + " of allowance", "≤ 1.3 × floor + 2 B/char",
              judge(true, product <= allowance), notes);
    }

    // 中止 on a run that keeps doubling a string.
    if (r.has("cancel", "string-doubling", 0, "worst_ms")) {
        // The target is written in seconds and the value is in milliseconds, so the comparison is
        // with 1000.
        const double worst = r.get("cancel", "string-doubling", 0, "worst_ms");
        t.add("中止 `string-doubling`", "—", count(r.get("cancel", "string-doubling", 0, "tries")),
              "median " + ms(r.get("cancel", "string-doubling", 0, "median_ms")) + ", worst "
                  + ms(worst),
              "—", "—", "worst < 1 s", judge(true, worst < 1000),
              "press to outcome, at moments spread over 0.5–3 s of the run");
    }

    // Ctrl+G with a flood of xsl:message lines: the panel shown against hidden.
    if (r.has("messages", "100000", 0, "pair_ratio")) {
        const double q = r.get("messages", "100000", 0, "pair_ratio");
        t.add("Ctrl+G, 100,000 xsl:message lines, panel shown", "—",
              count(r.get("messages", "100000", 0, "reps")),
              ms(r.get("messages", "100000", 0, "shown_ms")),
              ms(r.get("messages", "100000", 0, "hidden_ms")) + " (hidden)", ratio(q), "≤ 1.10x",
              judge(true, q <= 1.10), "median of the per-repetition ratios");
    }

    // Has to come after the last add(), as the tally is complete only then.
    std::cout << "\nTargets: " << t.met << " met, " << t.missed << " missed";
    if (!t.missedNames.empty()) {
        std::cout << " (";
        // The separator goes before each name but the first, so the list has no trailing
        // semicolon.
        for (std::size_t i = 0; i < t.missedNames.size(); ++i)
            std::cout << (i ? "; " : "") << t.missedNames[i];
        std::cout << ")";
    }
    std::cout << ".\n";
    // Missed targets do not change the return value; a caller learns of them from the printed
    // table and summary.
    return 0;
}
