// The engine's allocator: every block it allocates is counted, and the blocks of a job are held
// to the job's budget.
#include "core/xml/XmlEngineParts_p.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace xml {
namespace detail {
namespace {

// ---- the counting allocator ---------------------------------------------------------------
//
// Every block the engine allocates carries a header with its size and a tag. Blocks allocated
// by a thread inside a JobScope are charged to the job: their bytes are counted while they
// live, wherever they are freed. Other blocks cost nothing but the header. The job's own
// thread gathers its charges and pays them into the shared count in lumps: one locked update
// at every allocation cost more than the allocation itself.

constexpr std::uint64_t kPlainTag = 0x54766c6e506c6e21ull;
constexpr std::uint64_t kChargedTag = 0x54766c6e43686721ull;

struct alignas(16) BlockHeader {
    std::size_t size;
    std::uint64_t tag;
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* headerOf(void* p)
{
    return static_cast<BlockHeader*>(p) - 1;
}

thread_local JobScope::Account* t_account = nullptr;

}  // namespace

std::atomic<std::ptrdiff_t> g_jobLive {0};

JobScope::Account* currentAccount()
{
    return t_account;
}

void setCurrentAccount(JobScope::Account* account)
{
    t_account = account;
}

void* countingMalloc(std::size_t size) noexcept
{
    if (size > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    JobScope::Account* account = t_account;
    if (account && !account->admit(size))
        return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!h) {
        if (account)
            account->refuse();
        return nullptr;
    }
    h->size = size;
    h->tag = account ? kChargedTag : kPlainTag;
    if (account)
        account->charge(std::ptrdiff_t(size));
    return h + 1;
}

void countingFree(void* p) noexcept
{
    if (!p)
        return;
    BlockHeader* h = headerOf(p);
    if (h->tag == kChargedTag) {
        if (JobScope::Account* account = t_account)
            account->charge(-std::ptrdiff_t(h->size));
        else
            g_jobLive.fetch_sub(std::ptrdiff_t(h->size), std::memory_order_relaxed);
    } else if (h->tag != kPlainTag) {
        // Allocated before initEngine installed this allocator (a library that the toolkit
        // loaded may use the engine first).
        std::free(p);
        return;
    }
    h->tag = 0;
    std::free(h);
}

void* countingRealloc(void* p, std::size_t size) noexcept
{
    if (!p)
        return countingMalloc(size);
    BlockHeader* h = headerOf(p);
    if (h->tag != kChargedTag && h->tag != kPlainTag)
        return std::realloc(p, size);
    if (size > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    const bool charged = h->tag == kChargedTag;
    const std::size_t old = h->size;
    JobScope::Account* const account = charged ? t_account : nullptr;
    if (account && size > old && !account->admit(size - old))
        return nullptr;
    auto* n = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
    if (!n) {
        if (account)
            account->refuse();
        return nullptr;
    }
    n->size = size;
    if (charged) {
        const std::ptrdiff_t growth = std::ptrdiff_t(size) - std::ptrdiff_t(old);
        if (account)
            account->charge(growth);
        else
            g_jobLive.fetch_add(growth, std::memory_order_relaxed);
    }
    return n + 1;
}

#ifdef __GLIBC__
namespace {

// The allocator of a process with one run: no header and no tag, as every block is counted,
// inside a job or not, by the size malloc_usable_size gives, which stays the same until the
// block is freed or resized. 16 bytes less for each of the millions of nodes of a large tree.
void chargeBlock(JobScope::Account* account, std::ptrdiff_t bytes)
{
    if (account)
        account->charge(bytes);
    else
        g_jobLive.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

void* untaggedMalloc(std::size_t size) noexcept
{
    JobScope::Account* account = t_account;
    if (account && !account->admit(size))
        return nullptr;
    void* p = std::malloc(size);
    if (!p) {
        if (account)
            account->refuse();
        return nullptr;
    }
    chargeBlock(account, std::ptrdiff_t(malloc_usable_size(p)));
    return p;
}

void untaggedFree(void* p) noexcept
{
    if (!p)
        return;
    chargeBlock(t_account, -std::ptrdiff_t(malloc_usable_size(p)));
    std::free(p);
}

void* untaggedRealloc(void* p, std::size_t size) noexcept
{
    if (!p)
        return untaggedMalloc(size);
    size = std::max<std::size_t>(size, 1);  // realloc to 0 would free
    const std::size_t old = malloc_usable_size(p);
    JobScope::Account* account = t_account;
    if (account && size > old && !account->admit(size - old))
        return nullptr;
    void* n = std::realloc(p, size);
    if (!n) {
        if (account)
            account->refuse();
        return nullptr;
    }
    chargeBlock(account, std::ptrdiff_t(malloc_usable_size(n)) - std::ptrdiff_t(old));
    return n;
}
#endif

}  // namespace detail
}  // namespace xml
