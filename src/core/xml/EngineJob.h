// One job of the engine (parse, transform, serialise): its memory budget, stopping it, and the
// engine objects it leaves behind.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct _xsltTransformContext;

namespace xml {

// The engine memory one job (parse, transform, serialise) may hold: by default half the
// physical memory, at most 4 GiB. A value <= 0 restores the default.
qsizetype memoryBudget();
void setMemoryBudget(qsizetype bytes);
qsizetype defaultMemoryBudget();
// Engine memory allocated under a JobScope and not freed yet, of every job together.
qsizetype jobMemoryInUse();

// In a process set up for one run, small blocks the engine frees wait on their thread for its
// next allocations; a thread about to end gives them back with this.
void releaseFreedBlocks() noexcept;
// The bytes of those blocks the calling thread keeps now.
qsizetype freedBlocksKept() noexcept;

// One job of the engine that another thread may stop, and whose allocations are held to the
// memory budget while a JobScope for it is alive.
class JobControl {
public:
    JobControl() = default;
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;

    // Any thread, any number of times. A transformation running under this control stops
    // within moments, even inside one long XPath expression; one not yet started never starts.
    void stop();
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // An allocation was refused because the budget ran out (or the system had no memory).
    bool outOfMemory() const { return m_outOfMemory.load(std::memory_order_acquire); }

    // The engine side: the transformation context that stop() reaches while it runs.
    void attach(_xsltTransformContext* ctxt);
    void detach();
    void noteOutOfMemory();

private:
    void stopLive();  // m_mutex held

    std::mutex m_mutex;
    _xsltTransformContext* m_live = nullptr;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_outOfMemory {false};
};

// While alive, the engine allocations of the calling thread count against the budget of one
// job; an allocation beyond it fails, and the job is stopped. Scopes do not nest.
// What a scope's budget is held against: the engine memory of every job together (jobs that
// run one after the other, a kept document among them), or only what the scope's own thread
// allocates while it lives (jobs that run side by side, each with a budget of its own).
enum class BudgetCount { AllJobs, ThisJob };

class JobScope {
public:
    explicit JobScope(JobControl& control, qsizetype budget = memoryBudget(),
                      BudgetCount count = BudgetCount::AllJobs);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

    struct Account;

private:
    std::unique_ptr<Account> m_account;
};

// Engine objects that one call leaves behind; destroying the last copy frees them, the last
// one added first. Freeing a big document takes a while, so a caller may keep these and drop
// them later, where nobody waits for it.
class Leftovers {
public:
    Leftovers() = default;
    ~Leftovers() { clear(); }
    Leftovers(Leftovers&&) noexcept = default;
    Leftovers& operator=(Leftovers&& o) noexcept
    {
        clear();
        m_items = std::move(o.m_items);
        return *this;
    }
    Leftovers(const Leftovers&) = default;
    Leftovers& operator=(const Leftovers&) = default;

    void add(std::shared_ptr<void> item) { m_items.push_back(std::move(item)); }
    void add(Leftovers&& other)
    {
        for (auto& item : other.m_items)
            m_items.push_back(std::move(item));
        other.m_items.clear();
    }
    void clear()
    {
        while (!m_items.empty())
            m_items.pop_back();
    }
    bool empty() const { return m_items.empty(); }

private:
    std::vector<std::shared_ptr<void>> m_items;
};

}  // namespace xml
