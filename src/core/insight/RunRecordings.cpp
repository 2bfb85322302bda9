/*
 * Attaches recorders to a run request as observers and leaves a callback in it that packs what
 * they gathered into a single recording once it is handed the run's result.
 */
#include "core/insight/RunRecordings.h"

#include <memory>

namespace insight {

void recordTrace(transform::RunRequest& request)
{
    auto trace = std::make_shared<xml::TraceRecorder>();
    auto output = std::make_shared<xml::OutputRecorder>();
    request.record = transform::Record::Trace;
    // The observer list holds bare pointers; the shared pointers captured by the callback below
    // own the recorders, so clearing or replacing request.recording would leave these entries
    // dangling.
    request.observers.push_back(trace.get());
    request.observers.push_back(output.get());
    // The recorders live as long as the request, which the run holds until it has ended.
    request.recording = [trace, output](const transform::RunResult& r) {
        auto got = std::make_shared<TraceRecording>();
        got->trace = std::move(trace->trace());
        // Without an output there is nothing to map, so the map then stays as constructed while
        // the trace is still handed over.
        if (r.kind == transform::RunResult::Kind::Output)
            got->map = output->map(r.outputUtf8, r.method);
        return std::shared_ptr<transform::Recording>(std::move(got));
    };
}

void recordProfile(transform::RunRequest& request)
{
    auto profile = std::make_shared<xml::ProfileRecorder>();
    request.record = transform::Record::Profile;
    request.observers.push_back(profile.get());
    request.recording = [profile](const transform::RunResult&) {
        auto got = std::make_shared<ProfileRecording>();
        got->profile = std::move(profile->profile());
        return std::shared_ptr<transform::Recording>(std::move(got));
    };
}

}  // namespace insight
