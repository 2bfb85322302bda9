// Traced and profiled runs against a plain run of the same stylesheet on the same kept
// document, and (after=) plain runs after a traced one in the same process against plain runs
// in a process that traced nothing (whatever the trace leaves switched on in the engine must not
// slow the next Ctrl+G).
#include "modes.h"
#include "program.h"

#include "core/insight/RunRecordings.h"
#include "core/transform/TransformRunner.h"

#include <QDir>

using namespace bench;

namespace {

// xml=FILE xsl=FILE [out=FOLDER]: one plain and one traced run of that pair, and what each came to.
int tracePair(int argc, char** argv, const Args& a)
{
    QCoreApplication app(argc, argv);
    const std::string xmlPath = a.str("xml"), xslPath = a.str("xsl");
    const std::string xml = readAll(xmlPath), xsl = readAll(xslPath);
    for (bool traced : {false, true}) {
        transform::RunRequest request = transform::RunRequest::forTexts(
            QByteArray(xml.data(), qsizetype(xml.size())), QByteArray(xsl.data(), qsizetype(xsl.size())),
            QString::fromStdString(xslPath));
        request.xmlPath = QString::fromStdString(xmlPath);
        // Secondary documents (a long description's page) go where Ctrl+G would put them.
        request.outputFolder = QString::fromStdString(a.str("out", "/tmp/tolvane-trace-pair"));
        request.outputName = QStringLiteral("index.html");
        QDir().mkpath(request.outputFolder);
        request.form = transform::OutputForm::Utf8;
        if (traced)
            insight::recordTrace(request);
        const auto t0 = Clock::now();
        transform::TransformJob job(std::move(request));
        transform::RunResult o = job.result();
        const double ms = msSince(t0);
        const bool ok = o.kind == transform::RunResult::Kind::Output;
        const auto* t = dynamic_cast<const insight::TraceRecording*>(o.recorded.get());
        progress("%s run: %s in %.0f ms, %lld output bytes; trace %lld rows of %lld; map %zu runs%s",
                 traced ? "traced" : "plain", ok ? "output" : "FAILED", ms,
                 static_cast<long long>(o.outputUtf8.size()),
                 static_cast<long long>(t ? t->trace.rows.size() : 0),
                 static_cast<long long>(t ? t->trace.total : 0), t ? t->map.runs.size() : 0,
                 t && t->map.complete ? ", complete" : "");
        if (!ok)
            progress("  %s", transform::failureText(o).left(400).toStdString().c_str());
        awaitBackground();
    }
    std::_Exit(0);
}

}  // namespace

int modeInsight(int argc, char** argv, const Args& a)
{
    if (!a.str("xml", "").empty())
        return tracePair(argc, argv, a);
    const int mb = a.num("size", 10);
    const int reps = a.num("reps", 5);
    const std::string xml = readAll(dataFile(a.str("data"), mb));
    QCoreApplication app(argc, argv);
    const QByteArray xmlUtf8(xml.data(), qsizetype(xml.size()));
    const quint64 generation = transform::newSourceGeneration();
    const std::string only = a.str("sheets", "identity,recursive,report") + ",";
    for (const char* name : {"identity", "recursive", "report"}) {
        if (only.find(std::string(name) + ",") == std::string::npos)
            continue;
        const std::string path = a.str("xsldir") + "/" + name + ".xsl";
        const std::string text = readAll(path);
        const QByteArray xsl(text.data(), qsizetype(text.size()));
        // Runs as the window makes them: the recorders ride on Ctrl+G's request and the run
        // hands back what they recorded (the output map is made on the worker too).
        using Prepare = std::function<void(transform::RunRequest&)>;
        std::shared_ptr<transform::Recording> recorded;
        const auto once = [&](const Prepare& prepare) {
            const auto t0 = Clock::now();
            transform::RunRequest request = transform::RunRequest::forTexts(
                xmlUtf8, xsl, QString::fromStdString(path), generation);
            request.form = transform::OutputForm::Utf8;
            if (prepare)
                prepare(request);
            transform::TransformJob job(std::move(request));
            transform::RunResult o = job.result();
            const double ms = msSince(t0);
            if (o.kind != transform::RunResult::Kind::Output)
                fail(std::string(name) + ": the run failed: " + o.outputText().toStdString());
            recorded = std::move(o.recorded);
            o = transform::RunResult();
            awaitBackground();
            return ms;
        };
        const Prepare plain, traceRun = insight::recordTrace, profileRun = insight::recordProfile;
        // The hook layer alone, with an observer that records nothing.
        auto nothing = std::make_shared<xml::hooks::Observer>();
        const Prepare hooksOnly = [nothing](transform::RunRequest& r) {
            r.observers.push_back(nothing.get());
        };
        once(plain);  // parses and keeps the document
        // after=trace|none: plain runs only, after one traced run or none; a process of each,
        // one after the other, compares Ctrl+G after a trace with Ctrl+G before any.
        if (const std::string after = a.str("after", ""); !after.empty()) {
            if (after == "trace")
                once(traceRun);
            recorded.reset();
            Samples runs;
            for (int r = 0; r < reps; ++r)
                runs.add(once(plain));
            row("insight", name, mb, "plain_after_" + after + "_ms", runs.median());
            continue;
        }
        // The two recorders of a traced run, each alone.
        const Prepare traceOnly = [](transform::RunRequest& r) {
            auto t = std::make_shared<xml::TraceRecorder>();
            r.observers.push_back(t.get());
            r.recording = [t](const transform::RunResult&) { return nullptr; };
        };
        const Prepare outputOnly = [](transform::RunRequest& r) {
            auto out = std::make_shared<xml::OutputRecorder>();
            r.observers.push_back(out.get());
            r.recording = [out](const transform::RunResult& result) {
                out->map(result.outputUtf8, result.method);
                return nullptr;
            };
        };
        // focus=trace|profile|hooks|trace-alone|output-alone: only that kind of run, after a
        // plain one each time, for a profiler to look at and to see where the time goes.
        if (const std::string focus = a.str("focus", ""); !focus.empty()) {
            const Prepare& kind = focus == "profile" ? profileRun : focus == "hooks" ? hooksOnly
                : focus == "trace-alone" ? traceOnly : focus == "output-alone" ? outputOnly
                                                                               : traceRun;
            Samples plainRuns, runs;
            for (int r = 0; r < reps; ++r) {
                plainRuns.add(once(plain));
                runs.add(once(kind));
                recorded.reset();
            }
            row("insight", name, mb, "focus_plain_ms", plainRuns.median());
            row("insight", name, mb, "focus_" + focus + "_ms", runs.median());
            continue;
        }
        // Each kind right after a plain run, so that the load of the moment hits both alike.
        Samples plainRuns, traced, profiled, hooked;
        qsizetype traceBytes = 0, traceRows = 0, mapRuns = 0, mapBytes = 0;
        bool mapComplete = false;
        for (int r = 0; r < reps; ++r) {
            plainRuns.add(once(plain));
            traced.add(once(traceRun));
            if (auto* t = dynamic_cast<insight::TraceRecording*>(recorded.get())) {
                traceBytes = t->trace.bytes();
                traceRows = t->trace.total;
                mapRuns = qsizetype(t->map.runs.size());
                mapBytes = t->map.bytes();
                mapComplete = t->map.complete;
            }
            recorded.reset();
            plainRuns.add(once(plain));
            profiled.add(once(profileRun));
            recorded.reset();
            hooked.add(once(hooksOnly));
        }
        row("insight", name, mb, "reps", reps);
        row("insight", name, mb, "plain_ms", plainRuns.median());
        row("insight", name, mb, "traced_ms", traced.median());
        row("insight", name, mb, "profiled_ms", profiled.median());
        row("insight", name, mb, "hooks_only_ms", hooked.median());
        row("insight", name, mb, "trace_rows", double(traceRows));
        row("insight", name, mb, "trace_bytes", double(traceBytes));
        row("insight", name, mb, "map_runs", double(mapRuns));
        row("insight", name, mb, "map_bytes", double(mapBytes));
        row("insight", name, mb, "map_complete", mapComplete ? 1 : 0);
        progress("insight %s %d MB: output map %lld runs, %.1f B a run, %s", name, mb,
                 static_cast<long long>(mapRuns), mapRuns ? double(mapBytes) / double(mapRuns) : 0.0,
                 mapComplete ? "complete" : "INCOMPLETE");
        progress("insight %s %d MB: plain %.0f, traced %.0f (%.2fx, %lld rows, %.1f B/row), "
                 "profiled %.0f (%.2fx), hooks alone %.0f (%.2fx) ms",
                 name, mb, plainRuns.median(), traced.median(),
                 traced.median() / plainRuns.median(), static_cast<long long>(traceRows),
                 traceRows ? double(traceBytes) / double(traceRows) : 0.0, profiled.median(),
                 profiled.median() / plainRuns.median(), hooked.median(),
                 hooked.median() / plainRuns.median());
    }
    std::_Exit(0);
}
