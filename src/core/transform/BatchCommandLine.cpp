/*
 * Decides whether a command line is answered on the console or left to the window, and carries out
 * the console runs. The line is parsed once to choose, then again inside a QCoreApplication; a run
 * then has its encoding and folders checked before the engine starts. One document goes through
 * runBatch, while several inputs or a folder are planned, cut to a shard, run and reported by
 * applyToMany. Messages go to stderr, so that stdout carries only a result or the text asked for.
 * A run answers 2 for a refused argument, 1 for a failure and 0 otherwise.
 */
#include "core/transform/BatchCommandLine.h"

#include "core/io/SafeWrite.h"
#include "core/transform/BatchApply.h"
#include "core/transform/BatchPlan.h"
#include "core/transform/BatchReport.h"
#include "core/transform/BatchRun.h"
#include "core/transform/BatchTarget.h"
#include "core/transform/Parameters.h"
#include "core/transform/ResultFile.h"
#include "core/ui/CommandLine.h"
#include "core/xml/XmlDocument.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>

#ifdef _WIN32
#include <io.h>
// Microsoft's runtime spells these two with a leading underscore; the macros let the terminal test
// below read the same on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace transform {

namespace {

// A line meant for a run without a window: its mistakes are answered without one too.
bool batchLine(const QStringList& args)
{
    static const QStringList batchOptions {
        QStringLiteral("--apply"),   QStringLiteral("-o"),          QStringLiteral("--output"),
        QStringLiteral("--param"),   QStringLiteral("--xpath-param"), QStringLiteral("--encoding"),
        QStringLiteral("--allow-folder"),
        QStringLiteral("-j"),        QStringLiteral("-r"),          QStringLiteral("--recursive"),
        QStringLiteral("--include"), QStringLiteral("--ext"),       QStringLiteral("--fail-fast"),
        QStringLiteral("--summary"), QStringLiteral("--shard")};
    // The program's own name is skipped, so a path that looks like an option cannot decide the
    // answer.
    for (const QString& a : args.mid(1)) {
        // What follows "--" is a file name even if it is spelled like an option, so the search
        // ends here.
        if (a == QLatin1String("--"))
            return false;
        // Both spellings count: "--param" alone and "--param=x". The "=" is part of the test, so
        // "--parameter" does not pass for "--param".
        for (const QString& o : batchOptions)
            if (a == o || a.startsWith(o + u'='))
                return true;
    }
    return false;
}

// Adds no line break: the progress line is rewritten in place and must not end in one.
void printError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
}

// Returns the exit code for a refused command line, so callers can return its result directly; 2
// keeps such a mistake apart from the 1 of a run that failed.
int usageError(const QString& what)
{
    printError(QStringLiteral("tolvane: %1\n詳しくは tolvane --help を見てください。\n").arg(what));
    return 2;
}

// --apply over several inputs, folders among them, into an output folder.
int applyToMany(const ApplyArguments& args, const ParameterList& parameters)
{
    // Several results cannot share standard output, so a folder is required before anything is
    // planned.
    if (args.output.isEmpty())
        return usageError(QStringLiteral("複数の入力には出力フォルダ -o DIR を指定してください。"));
    Shard shard;
    if (!args.shard.isEmpty() && !parseShard(args.shard, &shard))
        return usageError(
            QStringLiteral("--shard は K/N (1 ≦ K ≦ N) の形で指定してください: %1").arg(args.shard));
    BatchPlanRequest planRequest;
    planRequest.inputs = args.inputs;
    planRequest.outputFolder = args.output;
    planRequest.include = args.include;
    planRequest.recursive = args.recursive;
    planRequest.extension = args.extension;
    const BatchPlan plan = planBatch(planRequest);
    if (!plan.error.isEmpty())
        return usageError(plan.error);
    // The plan is made over the whole input and cut afterwards, so a clash between two outputs is
    // reported even when the two documents fall into different shards.
    const std::vector<PlannedDocument> documents = shardOf(plan.documents, shard);

    BatchRunRequest request;
    request.stylesheet = args.stylesheet;
    request.parameters = parameters;
    request.encoding = args.encoding.toLatin1();
    request.outputFolder = args.output;
    request.extension = args.extension;
    // Zero or a negative count means the number was left open.
    request.jobs = args.jobs > 0 ? args.jobs : defaultJobs();
    request.failFast = args.failFast;

    // The progress line is for a person watching: never into a pipe or a file.
    const bool terminal = isatty(fileno(stderr)) != 0;
    // Stays empty when stderr is not a terminal, and the run is then handed an empty function.
    std::function<void(const BatchProgress&)> tick;
    if (terminal)
        tick = [](const BatchProgress& p) {
            // The carriage return goes back to the start of the line and the escape sequence
            // erases what a longer earlier line left behind it.
            printError(u'\r' + batchProgressLine(p) + QStringLiteral("\x1b[K"));
        };
    const BatchRunResult result = runBatchDocuments(request, documents, tick);
    // Wipes the last progress line, so the report starts on an empty one.
    if (terminal)
        printError(QStringLiteral("\r\x1b[K"));
    printError(batchMessageReport(documents, result));
    printError(batchSummaryLine(result) + u'\n');
    // Any status but Ok fails the whole run. With no documents none_of is true, so an empty plan
    // succeeds unless the stylesheet itself failed.
    bool ok = !result.stylesheetFailed
        && std::none_of(result.documents.cbegin(), result.documents.cend(),
                        [](const DocumentResult& d) {
                            return d.status != DocumentResult::Status::Ok;
                        });
    // Reported against the output folder, and enough to fail the run even when each document is
    // Ok.
    if (!result.syncFailure.isEmpty()) {
        printError(QStringLiteral("%1: error: %2\n").arg(request.outputFolder, result.syncFailure));
        ok = false;
    }
    // Written after failures too, so the file also describes a run that went wrong; failing to
    // write it turns the exit code into 1.
    if (!args.summary.isEmpty()) {
        const recovery::WriteResult written = recovery::safeWrite(
            args.summary, batchSummaryJson(args.stylesheet, args.shard, documents, result));
        if (!written.ok) {
            printError(QStringLiteral("%1: error: %2\n").arg(args.summary, written.description));
            ok = false;
        }
    }
    std::fflush(stderr);
    return ok ? 0 : 1;
}

// An existing folder as output is enough: with one input file, "-o out" writes into out when that
// is a folder, and otherwise writes a single file named out.
bool runsOverMany(const ApplyArguments& args)
{
    return args.inputs.size() > 1 || args.manyOptions || QFileInfo(args.xml).isDir()
        || (!args.output.isEmpty() && QFileInfo(args.output).isDir());
}

int applyWithoutWindow(const ApplyArguments& args)
{
    BatchRequest request;
    request.stylesheet = args.stylesheet;
    request.xml = args.xml;
    request.output = args.output;
    request.encoding = args.encoding.toLatin1();
    // An empty name is no mistake: it leaves the encoding to the stylesheet. Checking here also
    // covers applyToMany, which converts the same name without testing it again.
    if (!args.encoding.isEmpty() && !isKnownEncoding(request.encoding)) {
        const QString text = QStringLiteral("tolvane: 文字コード %1 は使えません。\n").arg(args.encoding);
        std::fputs(text.toLocal8Bit().constData(), stderr);
        return 2;
    }
    for (const QString& folder : args.allowedFolders) {
        if (!QFileInfo(folder).isDir()) {
            const QString text = QStringLiteral("tolvane: フォルダ %1 がありません。\n").arg(folder);
            std::fputs(text.toLocal8Bit().constData(), stderr);
            return 2;
        }
    }
    request.trustedFolders = args.allowedFolders;
    // Parameters reach the engine as XPath expressions, so a string value is quoted into a literal
    // first, while an expression passes as written.
    for (const ApplyArguments::Parameter& p : args.parameters)
        request.parameters.emplace_back(
            p.name, p.isString ? quoteStringParam(p.value) : p.value);
    QCoreApplication::setApplicationName(QStringLiteral("Tolvane"));
    xml::initEngineForOneRun();
    if (runsOverMany(args)) {
        // runBatch sets the folders from its request; the run over many has no such field filled
        // in, so they are set here before it starts.
        if (!args.allowedFolders.isEmpty())
            xml::setTrustedFolders(args.allowedFolders);
        return applyToMany(args, request.parameters);
    }
    const BatchResult r = runBatch(request);
    for (const QString& m : r.messages)
        std::fputs((m + u'\n').toLocal8Bit().constData(), stderr);
    // Only a successful run without a named output is still unwritten here; runBatch has written a
    // named one itself.
    if (r.exitCode == 0 && args.output.isEmpty()) {
        const TargetWrite written = writeStandardOutput(r.output);
        if (!written.ok) {
            const QString text = QStringLiteral("-: error: %1\n").arg(written.description);
            std::fputs(text.toLocal8Bit().constData(), stderr);
            return 1;
        }
    }
    return r.exitCode;
}

}  // namespace

// Returns false without having created an application object, since Qt allows one at a time and
// the window needs its own. On true, exitCode has been set.
bool answeredWithoutWindow(int& argc, char** argv, int& exitCode)
{
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const CommandLine::Action early = parseCommandLine(raw).action;
    // A mistake on a line without batch options is left to the window to answer.
    if (early != CommandLine::Action::Help && early != CommandLine::Action::Version
        && early != CommandLine::Action::Apply && !(early == CommandLine::Action::Error && batchLine(raw)))
        return false;
    QCoreApplication core(argc, argv);
    // Parsed again from Qt's arguments, which on Windows come from the Unicode command line: file
    // names outside the local code page survive there but not in argv. The action is therefore
    // tested afresh below.
    const CommandLine cl = parseCommandLine(QCoreApplication::arguments());
    if (cl.action != CommandLine::Action::Apply) {
        std::fputs(cl.output.toLocal8Bit().constData(),
                   cl.action == CommandLine::Action::Error ? stderr : stdout);
        exitCode = cl.exitCode;
        return true;
    }
    exitCode = applyWithoutWindow(cl.apply);
    return true;
}

}  // namespace transform
