// The benchmark driver. Every benchmark runs the program's own code paths offscreen, and its
// floor side by side in the same process, interleaved repetition by repetition so that both see
// the same machine state. Rows go to stdout (see common.h); `report` turns them into the table.
//
//   tolvane_bench gen dir=D
//   tolvane_bench ctrlg data=D xsldir=S size=N reps=R xsltproc_reps=R [sheets=a,b]
//   tolvane_bench again data=D xsldir=S size=N reps=R [sheets=a,b]   (bench_iteration.cpp)
//   tolvane_bench edit data=D xsldir=S size=N reps=R tabreps=R
//   tolvane_bench open data=D size=N reps=R
//   tolvane_bench mem data=D xsldir=S size=N xsl=NAME
//   tolvane_bench memwidget data=D xsldir=S size=N xsl=NAME
//   tolvane_bench startup exe=PATH probe=PATH runs=R
//   tolvane_bench xpath data=D size=N reps=R
//   tolvane_bench rules data=D size=N reps=R
//   tolvane_bench insight data=D xsldir=S size=N reps=R
//   tolvane_bench messages reps=R [count=N]   (bench_messages.cpp)
//   tolvane_bench report in=FILE
//   tolvane_bench cli data=D xsldir=S size=N reps=R exe=PATH
//   tolvane_bench clireport in=FILE
//   tolvane_bench many data=D xsldir=S reps=R exe=PATH out=D [xsl=NAME]   (bench_many.cpp)
//   tolvane_bench manyreport in=FILE
//   tolvane_bench docbook reps=R exe=PATH [xsl=F xml=F]    (Debian's DocBook and gnumeric-doc)
//   tolvane_bench docbookctrlg reps=R [xsl=F xml=F]
//   tolvane_bench docbookreport in=FILE
//   tolvane_bench phases data=D xsldir=S size=N xsl=NAME reps=R   (diagnostics)
//   tolvane_bench completion data=D xsldir=S size=N reps=R   (bench_completion.cpp)
//   tolvane_bench debug data=D xsldir=S size=N reps=R [condition=X line=L]   (bench_debug.cpp)
//   tolvane_bench debugstep data=D xsldir=S size=N steps=N line=L [key=over|into]

#include "datagen.h"
#include "bench_editor.h"
#include "modes.h"
#include "program.h"

#include <QDir>

using namespace bench;

int modeGen(const Args& a)
{
    const std::string dir = a.str("dir");
    QDir().mkpath(QString::fromStdString(dir));
    for (int mb : {1, 10, 50}) {
        const std::string doc = generateAuction(std::size_t(mb) << 20);
        const std::string path = dataFile(dir, mb);
        // Unchanged data is left alone, so that the page cache and file times stay.
        bool same = false;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            same = readAll(path) == doc;
        }
        if (!same) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(doc.data(), 1, doc.size(), f) != doc.size() || std::fclose(f))
                fail("cannot write " + path);
        }
        const QString text = QString::fromUtf8(doc.data(), qsizetype(doc.size()));
        row("data", "auction", mb, "bytes", double(doc.size()));
        row("data", "auction", mb, "chars", double(text.size()));
        row("data", "auction", mb, "lines", double(text.count(QLatin1Char('\n'))));
        progress("data: %s (%zu bytes)", path.c_str(), doc.size());
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("usage: tolvane_bench gen|ctrlg|edit|open|mem|startup|report key=value...");
    const std::string mode = argv[1];
    // The program makes its own folder the current one: paths are fixed before that.
    std::vector<std::string> absolute;
    absolute.reserve(std::size_t(argc));
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        const auto eq = arg.find('=');
        static const char* const kPathKeys[] = {"dir", "data", "xsldir", "exe", "probe", "in", "xsl", "xml"};
        for (const char* k : kPathKeys) {
            if (eq == std::string::npos || arg.compare(0, eq, k) != 0 || eq + 1 >= arg.size()
                || arg[eq + 1] == '/')
                continue;
            // xsl= and xml= name a file only where they say so (insight's pair); elsewhere
            // xsl= is a stylesheet of bench/stylesheets by its name.
            const std::string key(k);
            const std::string value = arg.substr(eq + 1);
            if ((key == "xsl" || key == "xml") && value.find('/') == std::string::npos
                && value.find('.') == std::string::npos)
                continue;
            {
                absolute.push_back(
                    arg.substr(0, eq + 1)
                    + QDir::current()
                          .absoluteFilePath(QString::fromStdString(arg.substr(eq + 1)))
                          .toStdString());
                argv[i] = absolute.back().data();
            }
        }
    }
    const Args a(argc, argv, 2);
    if (mode == "gen")
        return modeGen(a);
    if (mode == "report")
        return modeReport(a);
    if (mode == "longlinesreport")
        return modeLongLinesReport(a);
    if (mode == "startup")
        return modeStartup(a);
    if (mode == "cli")
        return modeCli(a);
    if (mode == "clireport")
        return modeCliReport(a);
    if (mode == "many")
        return modeMany(a);
    if (mode == "manyreport")
        return modeManyReport(a);
    if (mode == "docbook")
        return modeDocBook(a);
    if (mode == "parse")
        return modeParse(a);
    if (mode == "docbookreport")
        return modeDocBookReport(a);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietOffscreen);
    int qtArgc = 1;
    if (mode == "ctrlg")
        return modeCtrlG(qtArgc, argv, a);
    if (mode == "edit")
        return modeEdit(qtArgc, argv, a);
    if (mode == "open")
        return modeOpen(qtArgc, argv, a);
    if (mode == "mem")
        return modeMem(qtArgc, argv, a);
    if (mode == "memwidget")
        return modeMemWidget(qtArgc, argv, a);
    if (mode == "phases")
        return modePhases(qtArgc, argv, a);
    if (mode == "longlines")
        return modeLongLines(qtArgc, argv, a);
    if (mode == "cancel")
        return modeCancel(qtArgc, argv, a);
    if (mode == "again")
        return modeAgain(qtArgc, argv, a);
    if (mode == "editor")
        return modeEditor(qtArgc, argv, a);
    if (mode == "preview")
        return modePreview(qtArgc, argv, a);
    if (mode == "previewlimit")
        return modePreviewLimit(qtArgc, argv, a);
    if (mode == "xpath")
        return modeXPath(qtArgc, argv, a);
    if (mode == "debug")
        return modeDebug(qtArgc, argv, a);
    if (mode == "debugstep")
        return modeDebugStep(qtArgc, argv, a);
    if (mode == "rules")
        return modeRules(qtArgc, argv, a);
    if (mode == "insight")
        return modeInsight(qtArgc, argv, a);
    if (mode == "completion")
        return modeCompletion(qtArgc, argv, a);
    if (mode == "messages")
        return modeMessages(qtArgc, argv, a);
    if (mode == "docbookctrlg")
        return modeDocBookCtrlG(qtArgc, argv, a);
    fail("unknown mode " + mode);
}
