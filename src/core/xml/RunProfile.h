// What a profiled run measured per template rule: calls, total and own time, and the engine's
// own figures beside them.
#pragma once

#include "core/xml/EngineHooks.h"

#include <QString>

#include <chrono>
#include <unordered_map>
#include <vector>

namespace xml {

struct ProfileRow {
    QString module;      // the file of an imported or included module; empty: the stylesheet
    qsizetype line = 0;  // of the xsl:template element
    QString match;
    QString name;
    QString mode;
    qint64 calls = 0;       // counted through the hooks: every call, also of an empty template
    double totalMs = 0;     // from entering the rule to leaving it, outermost calls only
    double ownMs = 0;       // the same without the rules it called
    qint64 engineCalls = 0;    // the engine's own count (ctxt->profile)
    double engineSelfMs = 0;   // the engine's own self time (10 µs ticks)
    double averageMs() const { return calls ? totalMs / double(calls) : 0; }
};

struct RunProfile {
    std::vector<ProfileRow> rows;  // templates that were called, in no particular order
    double runMs = 0;              // the whole run, first hook to the engine's return
    double share(const ProfileRow& r) const { return runMs > 0 ? r.ownMs / runMs : 0; }
};

// Attached to one run as an observer. It switches the engine's own profiling on for that run
// (the stylesheet of a run is compiled for it alone, so no other run adds to its counters) and
// zeroes the counters first.
class ProfileRecorder : public hooks::Observer {
public:
    void started(hooks::Run& run) override;
    void entered(const hooks::Frame& f, hooks::Run& run) override;
    void left(const hooks::Frame& f, hooks::Run& run) override;
    void ended(hooks::Run& run) override;

    RunProfile& profile() { return m_profile; }

private:
    using Clock = std::chrono::steady_clock;
    // Times inside the run are read from the processor's tick counter where there is one (a
    // clock read at every call and return cost a tenth of the run) and turned into
    // milliseconds with the ticks the steady clock saw pass over the whole run.
    static quint64 ticks();
    struct Sums {
        qint64 calls = 0;
        quint64 total = 0;
        qint64 own = 0;
        int live = 0;  // activations on the stack (recursion counts the outermost once)
    };
    struct Active {
        const _xsltTemplate* templ;
        Sums* sums;
        quint64 start;
        quint64 inCalled = 0;
    };
    Sums& sumsOf(const _xsltTemplate* templ);
    std::vector<Active> m_stack;
    std::unordered_map<const _xsltTemplate*, Sums> m_sums;
    const _xsltTemplate* m_lastTempl = nullptr;
    Sums* m_lastSums = nullptr;
    Clock::time_point m_start;
    quint64 m_startTicks = 0;
    RunProfile m_profile;
};

}  // namespace xml
