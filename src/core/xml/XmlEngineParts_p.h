// What the files of the engine itself share (the allocator, the callbacks, the error scope, the
// parser, the set-up and the jobs): the job accounts, and the functions that the set-up installs.
#pragma once

#include "core/xml/CallbackFaults.h"
#include "core/xml/EngineJob.h"
#include "core/xml/XmlDocument.h"
#include "core/xml/XmlEngine_p.h"

#include <libxslt/documents.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>

namespace xml {
namespace detail {

// Bytes of charged blocks alive, but for what the jobs' threads have not paid in yet. Signed:
// a block may be freed elsewhere before its charge is paid in.
extern std::atomic<std::ptrdiff_t> g_jobLive;

}  // namespace detail

struct JobScope::Account {
    static constexpr std::size_t kLargeBlock = std::size_t(1) << 20;
    static constexpr std::ptrdiff_t kLump = std::ptrdiff_t(256) << 10;

    JobControl* control = nullptr;
    std::size_t limit = 0;       // g_jobLive may grow to this
    std::size_t lastResort = 0;  // after a refusal: room for the engine to wind down and report
    bool refused = false;
    std::ptrdiff_t unpaid = 0;  // charges of this thread not in g_jobLive yet
    bool ownCount = false;      // BudgetCount::ThisJob
    std::ptrdiff_t own = 0;     // this scope's charges

    std::size_t live() const
    {
        const std::ptrdiff_t all = ownCount
            ? own
            : detail::g_jobLive.load(std::memory_order_relaxed) + unpaid;
        return std::size_t(std::max<std::ptrdiff_t>(all, 0));
    }
    void charge(std::ptrdiff_t bytes)
    {
        own += bytes;
        unpaid += bytes;
        if (unpaid > kLump || unpaid < -kLump)
            payIn();
    }
    void payIn()
    {
        detail::g_jobLive.fetch_add(unpaid, std::memory_order_relaxed);
        unpaid = 0;
    }

    bool admit(std::size_t size)
    {
        // A long string copy runs to its end without a stop check, and each one of a string
        // that keeps doubling takes longer than all before it: once stopped, none is begun.
        // Small blocks still pass, for the engine to wind down and report.
        if (size >= kLargeBlock && control->stopRequested())
            return false;
        const std::size_t now = live();
        const std::size_t cap = refused ? lastResort : limit;
        if (now <= cap && size <= cap - now)
            return true;
        refuse();
        return false;
    }
    // Runs inside the engine's allocator: the allocation fails even if the stop cannot be
    // passed on.
    void refuse() noexcept
    {
        if (!refused) {
            refused = true;
            try {
                control->noteOutOfMemory();
            } catch (...) { }
        }
    }
};

namespace detail {

// The account that this thread's engine allocations are charged to, while a JobScope lives.
JobScope::Account* currentAccount();
void setCurrentAccount(JobScope::Account* account);

// The allocator that initEngine installs (XmlAllocator.cpp).
void* countingMalloc(std::size_t size) noexcept;
void countingFree(void* p) noexcept;
void* countingRealloc(void* p, std::size_t size) noexcept;
#ifdef __GLIBC__
// Before the untagged allocator is installed: how it learns a block's size.
void chooseBlockSize() noexcept;
void* untaggedMalloc(std::size_t size) noexcept;
void untaggedFree(void* p) noexcept;
void* untaggedRealloc(void* p, std::size_t size) noexcept;
#endif

template <void* (*allocate)(std::size_t) noexcept>
char* duplicate(const char* s) noexcept
{
    if (!s)
        return nullptr;
    const std::size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(allocate(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

// The document being parsed (XmlParser.cpp): an external entity is opened through a context of
// its own that has no position yet, so the refusal takes the position from here.
extern constinit thread_local xmlParserCtxt* t_parsing;

// The callbacks (XmlCallbacks.cpp).
void silent(void*, const char*, ...);
void injectedFault(testing::Callback here);

// libxml2 and libxslt are C: an exception must never unwind through their frames. Every
// function they call back runs its body through this; an exception is noted in the scope and
// the callback returns its failure value, so the call fails after the engine has returned.
template <class Body>
bool guarded(ErrorScope* scope, const char* callback, Body&& body) noexcept
{
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        if (scope)
            scope->noteFault(callback, e.what());
    } catch (...) {
        if (scope)
            scope->noteFault(callback, nullptr);
    }
    return false;
}

void structuredHandler(void* ctx, xmlErrorPtr e) noexcept;
xmlParserInputPtr loadEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt) noexcept;
xmlDocPtr loadDocument(const xmlChar* uri, xmlDictPtr dict, int, void* caller,
                       xsltLoadType type) noexcept;
void msxslNodeSet(xmlXPathParserContextPtr ctxt, int nargs) noexcept;

// libxslt's process-wide text handler (XmlErrorScope.cpp).
void xsltTextToCurrent(void*, const char* msg, ...) noexcept;

}  // namespace detail
}  // namespace xml
