/*
 * Times each template rule of an XSLT run by keeping a stack of open calls beside the engine's own
 * profile. The start hook zeroes the engine's counters, each entry pushes a call with its start
 * tick, and each exit pops it and charges the elapsed ticks to the rule and to its caller. The end
 * hook closes what is still open and builds the rows. Times stay in ticks until then, because the
 * scale to milliseconds comes from the whole run.
 */
#include "core/xml/RunProfile.h"

#include "core/xml/TemplateNames_p.h"

#include <libxslt/imports.h>
#include <libxslt/xsltutils.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace xml {

namespace {

double ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Covers the imported stylesheets too, so that resetting and reporting visit the same templates.
template <class F>
void forEachTemplate(xsltStylesheet* style, F f)
{
    for (xsltStylesheet* s = style; s; s = xsltNextImport(s))
        for (xsltTemplate* t = s->templates; t; t = t->next)
            f(t);
}

}  // namespace

quint64 ProfileRecorder::ticks()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return quint64(Clock::now().time_since_epoch().count());
#endif
}

// Remembers the last template, so that repeated calls of one rule skip the hash look-up. The
// address returned is kept in m_stack, so entries must not be erased from m_sums during a run.
ProfileRecorder::Sums& ProfileRecorder::sumsOf(const _xsltTemplate* templ)
{
    // Unordered_map's nodes stay where they are as it grows.
    if (templ != m_lastTempl) {
        m_lastTempl = templ;
        m_lastSums = &m_sums[templ];
    }
    return *m_lastSums;
}

void ProfileRecorder::started(hooks::Run& run)
{
    m_start = Clock::now();
    m_startTicks = ticks();
    xsltTransformContext* ctxt = run.context();
    if (!ctxt)
        return;
    forEachTemplate(ctxt->style, [](xsltTemplate* t) {
        t->nbCalls = 0;
        t->time = 0;
    });
    ctxt->profile = 1;
}

void ProfileRecorder::entered(const hooks::Frame& f, hooks::Run&)
{
    if (f.kind != hooks::Frame::Kind::Call || !f.templ)
        return;
    Sums& s = sumsOf(f.templ);
    ++s.live;
    m_stack.push_back({f.templ, &s, ticks()});
}

void ProfileRecorder::left(const hooks::Frame& f, hooks::Run&)
{
    if (f.kind != hooks::Frame::Kind::Call || !f.templ)
        return;
    const bool open = f.filled && !m_stack.empty() && m_stack.back().templ == f.templ;
    Sums& s = open ? *m_stack.back().sums : sumsOf(f.templ);
    ++s.calls;
    // A call that ran no instruction at all (an empty rule) was never entered: it took no time.
    if (!open)
        return;
    const Active a = m_stack.back();
    m_stack.pop_back();
    const quint64 spent = ticks() - a.start;
    // A rule that ran 100 ticks, 30 of them in a rule it called, adds 70 here.
    s.own += qint64(spent - a.inCalled);
    // With recursion only the outermost call counts: if a call of 100 ticks holds a call of the
    // same rule of 60, total grows by 100, not 160.
    if (--s.live == 0)
        s.total += spent;
    if (!m_stack.empty())
        m_stack.back().inCalled += spent;
}

void ProfileRecorder::ended(hooks::Run& run)
{
    // Frames the engine never dropped (the outermost rule's) end with the run.
    const std::vector<hooks::Frame>& frames = run.frames();
    // Innermost first, because left closes only the top of m_stack. It has to come before the rows
    // are built, since a total is added only when the rule's last open call closes.
    for (auto f = frames.rbegin(); f != frames.rend(); ++f)
        left(*f, run);
    m_profile.runMs = ms(Clock::now() - m_start);
    const quint64 runTicks = ticks() - m_startTicks;
    const double msPerTick = runTicks ? m_profile.runMs / double(runTicks) : 0;
    xsltTransformContext* ctxt = run.context();
    if (!ctxt)
        return;
    ctxt->profile = 0;
    const xmlChar* mainUrl = ctxt->style && ctxt->style->doc ? ctxt->style->doc->URL : nullptr;
    forEachTemplate(ctxt->style, [&](xsltTemplate* t) {
        const auto it = m_sums.find(t);
        if (it == m_sums.end() && t->nbCalls == 0)
            return;
        ProfileRow row;
        row.line = t->elem ? xmlGetLineNo(t->elem) : 0;
        row.module = detail::moduleOf(t, mainUrl);
        row.match = detail::fromXml(t->match);
        row.name = detail::expandedName(t->name, t->nameURI);
        row.mode = detail::expandedName(t->mode, t->modeURI);
        if (it != m_sums.end()) {
            row.calls = it->second.calls;
            row.totalMs = double(it->second.total) * msPerTick;
            row.ownMs = double(it->second.own) * msPerTick;
        }
        row.engineCalls = t->nbCalls;
        row.engineSelfMs = double(t->time) * 1000.0 / double(XSLT_TIMESTAMP_TICS_PER_SEC);
        m_profile.rows.push_back(std::move(row));
    });
}

}  // namespace xml
