// Traced and profiled runs against a plain run of the same stylesheet on the same kept
// document, and the plain run again after a traced one in the same process (whatever the trace
// leaves switched on in the engine must not slow the next Ctrl+G).
#include "modes.h"
#include "program.h"

#include "core/transform/TransformRunner.h"
#include "core/xml/OutputMap.h"
#include "core/xml/RunProfile.h"
#include "core/xml/RunTrace.h"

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
        auto t = std::make_shared<xml::TraceRecorder>();
        auto out = std::make_shared<xml::OutputRecorder>();
        if (traced) {
            request.record = transform::Record::Trace;
            request.observers = {t.get(), out.get()};
        }
        const auto t0 = Clock::now();
        transform::TransformJob job(std::move(request));
        transform::RunResult o = job.result();
        const double ms = msSince(t0);
        const bool ok = o.kind == transform::RunResult::Kind::Output;
        const xml::OutputMap map = traced && ok ? out->map(o.outputUtf8, o.method) : xml::OutputMap();
        progress("%s run: %s in %.0f ms, %lld output bytes; trace %lld rows of %lld; map %zu runs%s",
                 traced ? "traced" : "plain", ok ? "output" : "FAILED", ms,
                 static_cast<long long>(o.outputUtf8.size()),
                 static_cast<long long>(t->trace().rows.size()),
                 static_cast<long long>(t->trace().total), map.runs.size(),
                 map.complete ? ", complete" : "");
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
        // A traced run as the window makes it: the trace and the output map, which is made
        // from the serialised output once the run is back.
        xml::OutputMap lastMap;
        double mapMs = 0;
        using Observers = std::vector<std::shared_ptr<xml::hooks::Observer>>;
        const auto once = [&](const Observers& observers,
                              xml::OutputRecorder* output = nullptr) {
            const auto t0 = Clock::now();
            transform::RunRequest request = transform::RunRequest::forTexts(
                xmlUtf8, xsl, QString::fromStdString(path), generation);
            request.form = transform::OutputForm::Utf8;
            for (const auto& o : observers)
                request.observers.push_back(o.get());
            transform::TransformJob job(std::move(request));
            transform::RunResult o = job.result();
            if (output) {
                const auto m0 = Clock::now();
                lastMap = output->map(o.outputUtf8, o.method);
                mapMs = msSince(m0);
            }
            const double ms = msSince(t0);
            if (o.kind != transform::RunResult::Kind::Output)
                fail(std::string(name) + ": the run failed: " + o.outputText().toStdString());
            awaitBackground();
            return ms;
        };
        once({});  // parses and keeps the document
        // focus=trace|output|both|profile: only that kind of traced run, for a profiler to look at.
        if (const std::string focus = a.str("focus", ""); !focus.empty()) {
            for (int r = 0; r < reps; ++r) {
                auto t = std::make_shared<xml::TraceRecorder>();
                auto out = std::make_shared<xml::OutputRecorder>();
                if (focus == "profile")
                    once({std::make_shared<xml::ProfileRecorder>()});
                else if (focus == "trace")
                    once({t});
                else if (focus == "output")
                    once({out}, out.get());
                else
                    once({t, out}, out.get());
            }
            continue;
        }
        Samples before, traced, after, profiled, hooked, traceOnly, outputOnly, mapping;
        qsizetype traceBytes = 0, traceRows = 0;
        for (int r = 0; r < reps; ++r)
            before.add(once({}));
        for (int r = 0; r < reps; ++r) {
            auto t = std::make_shared<xml::TraceRecorder>();
            auto out = std::make_shared<xml::OutputRecorder>();
            traced.add(once({t, out}, out.get()));
            mapping.add(mapMs);
            traceBytes = t->trace().bytes();
            traceRows = t->trace().total;
            traceOnly.add(once({std::make_shared<xml::TraceRecorder>()}));
            auto out2 = std::make_shared<xml::OutputRecorder>();
            outputOnly.add(once({out2}, out2.get()));
        }
        for (int r = 0; r < reps; ++r)
            after.add(once({}));
        for (int r = 0; r < reps; ++r)
            profiled.add(once({std::make_shared<xml::ProfileRecorder>()}));
        // The hook layer alone, with an observer that records nothing.
        for (int r = 0; r < reps; ++r)
            hooked.add(once({std::make_shared<xml::hooks::Observer>()}));
        row("insight", name, mb, "reps", reps);
        row("insight", name, mb, "plain_ms", before.median());
        row("insight", name, mb, "traced_ms", traced.median());
        row("insight", name, mb, "profiled_ms", profiled.median());
        row("insight", name, mb, "plain_after_trace_ms", after.median());
        row("insight", name, mb, "hooks_only_ms", hooked.median());
        row("insight", name, mb, "trace_alone_ms", traceOnly.median());
        row("insight", name, mb, "output_map_alone_ms", outputOnly.median());
        row("insight", name, mb, "map_from_bytes_ms", mapping.median());
        row("insight", name, mb, "trace_rows", double(traceRows));
        row("insight", name, mb, "trace_bytes", double(traceBytes));
        row("insight", name, mb, "map_runs", double(lastMap.runs.size()));
        row("insight", name, mb, "map_bytes", double(lastMap.bytes()));
        row("insight", name, mb, "map_complete", lastMap.complete ? 1 : 0);
        progress("insight %s %d MB: output map %zu runs, %.1f B a run, %s", name, mb,
                 lastMap.runs.size(),
                 lastMap.runs.empty() ? 0.0 : double(lastMap.bytes()) / double(lastMap.runs.size()),
                 lastMap.complete ? "complete" : "INCOMPLETE");
        progress("insight %s %d MB: plain %.0f, traced %.0f (%.2fx, %lld rows, %.1f B/row), "
                 "profiled %.0f (%.2fx), hooks alone %.0f, plain after a trace %.0f (%.3fx) ms",
                 name, mb, before.median(), traced.median(), traced.median() / before.median(),
                 static_cast<long long>(traceRows),
                 traceRows ? double(traceBytes) / double(traceRows) : 0.0, profiled.median(),
                 profiled.median() / before.median(), hooked.median(), after.median(),
                 after.median() / before.median());
    }
    std::_Exit(0);
}
