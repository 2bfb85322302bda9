// Jobs of the engine: the memory budget, stopping a running transformation.
#include "core/xml/XmlEngineParts_p.h"

#include <algorithm>
#include <cstdint>

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace xml {
namespace detail {
namespace {

std::size_t paidIn()
{
    return std::size_t(std::max<std::ptrdiff_t>(g_jobLive.load(std::memory_order_relaxed), 0));
}
std::atomic<qsizetype> g_budget {0};     // 0: the default

std::size_t physicalMemory()
{
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        return std::size_t(status.ullTotalPhys);
    return 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return std::size_t(pages) * std::size_t(pageSize);
#endif
}

}  // namespace

// What stop() does to a running transformation. libxslt has no call for it: instructions
// check the state between steps, and the XPath evaluator checks its operation limit for every
// node it visits, so one long expression ends too. Written from another thread while the
// engine reads them: aligned word stores, seen by the engine's next check.
void stopContext(xsltTransformContext* ctxt)
{
    ctxt->state = XSLT_STATE_STOPPED;
    if (xmlXPathContext* xp = ctxt->xpathCtxt) {
        xp->opCount = 1;
        xp->opLimit = 1;
    }
}

}  // namespace detail

qsizetype defaultMemoryBudget()
{
    constexpr qsizetype cap = qsizetype(4) << 30;
    const std::size_t physical = detail::physicalMemory();
    if (physical == 0)
        return cap;
    return qsizetype(std::min<std::size_t>(physical / 2, std::size_t(cap)));
}

qsizetype memoryBudget()
{
    const qsizetype set = detail::g_budget.load(std::memory_order_relaxed);
    return set > 0 ? set : defaultMemoryBudget();
}

void setMemoryBudget(qsizetype bytes)
{
    detail::g_budget.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed);
}

qsizetype jobMemoryInUse()
{
    const JobScope::Account* account = detail::currentAccount();
    return qsizetype(account ? account->live() : detail::paidIn());
}

void JobControl::stop()
{
    m_stop.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    stopLive();
}

void JobControl::attach(_xsltTransformContext* ctxt)
{
    std::lock_guard lock(m_mutex);
    m_live = ctxt;
    if (stopRequested() || outOfMemory())
        stopLive();
}

void JobControl::detach()
{
    std::lock_guard lock(m_mutex);
    m_live = nullptr;
}

void JobControl::noteOutOfMemory()
{
    // Called from inside the allocator: the engine unwinds faster once the run is stopped,
    // and fewer of its paths see a refused allocation.
    m_outOfMemory.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    stopLive();
}

void JobControl::stopLive()
{
    if (m_live)
        detail::stopContext(m_live);
}

JobScope::JobScope(JobControl& control, qsizetype budget, BudgetCount count)
    : m_account(std::make_unique<Account>())
{
    initEngine();
    const std::size_t bytes = std::size_t(std::max<qsizetype>(budget, 0));
    m_account->ownCount = count == BudgetCount::ThisJob;
    const std::size_t base = m_account->ownCount ? 0 : detail::paidIn();
    m_account->control = &control;
    m_account->limit = bytes > SIZE_MAX - base ? SIZE_MAX : base + bytes;
    // A sixteenth more, at least 4 MiB, so that the run can end and say why.
    const std::size_t slack = std::max<std::size_t>(bytes / 16, std::size_t(4) << 20);
    m_account->lastResort =
        slack > SIZE_MAX - m_account->limit ? SIZE_MAX : m_account->limit + slack;
    detail::setCurrentAccount(m_account.get());
}

JobScope::~JobScope()
{
    detail::setCurrentAccount(nullptr);
    m_account->payIn();
}

}  // namespace xml
