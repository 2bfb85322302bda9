// What a traced or a profiled run hands back in RunResult::recorded: the request carries the
// recorders, and the run's own thread turns them into these once the output is made.
#pragma once

#include "core/transform/RunRequest.h"
#include "core/transform/RunResult.h"
#include "core/xml/OutputMap.h"
#include "core/xml/RunProfile.h"
#include "core/xml/RunTrace.h"

namespace insight {

struct TraceRecording : transform::Recording {
    xml::RunTrace trace;
    xml::OutputMap map;  // from the output to the instructions that wrote it
};

struct ProfileRecording : transform::Recording {
    xml::RunProfile profile;
};

// Makes request a traced run (a trace and an output map), or a profiled one.
void recordTrace(transform::RunRequest& request);
void recordProfile(transform::RunRequest& request);

}  // namespace insight
