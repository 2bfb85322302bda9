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
// inside a job or not, by its size in the C library's heap, which stays the same until the
// block is freed or resized. 16 bytes less for each of the millions of nodes of a large tree.

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(hwaddress_sanitizer)
#define TOLVANE_CHUNK_WORD 1
#endif
#else
#define TOLVANE_CHUNK_WORD 1
#endif
#endif

// glibc keeps a block's size in the word before it, the low three bits being flags. Reading
// it costs next to nothing; malloc_usable_size is a call that also reads the next block's
// header, a cache miss of its own, at every allocation and every free (about 5 % of a
// transformation's time). Only where set-up found that layout (a tool that replaces malloc,
// such as a memory checker, has another).
bool g_chunkWord = false;

inline std::size_t blockBytes(void* p) noexcept
{
#ifdef TOLVANE_CHUNK_WORD
    if (g_chunkWord)
        return static_cast<const std::size_t*>(p)[-1] & ~std::size_t(7);
#endif
    return malloc_usable_size(p);
}

void chargeBlock(JobScope::Account* account, std::ptrdiff_t bytes)
{
    if (account)
        account->charge(bytes);
    else
        g_jobLive.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

void chooseBlockSize() noexcept
{
#ifdef TOLVANE_CHUNK_WORD
    // A small block, a middling one, one of the kind glibc maps on its own, and a block
    // resized: each must carry its size (what malloc_usable_size gives, plus the one or two
    // words of its header) in the word before it.
    bool same = true;
    for (const std::size_t size : {std::size_t(1), std::size_t(24), std::size_t(1000),
                                   std::size_t(70000), std::size_t(1) << 20}) {
        void* p = std::malloc(size);
        if (!p)
            return;
        void* q = std::realloc(p, size + 3000);
        if (!q) {
            std::free(p);
            return;
        }
        const std::size_t word = static_cast<const std::size_t*>(q)[-1] & ~std::size_t(7);
        const std::size_t usable = malloc_usable_size(q);
        same = same && word >= usable && word - usable <= 2 * sizeof(std::size_t)
            && usable >= size + 3000;
        std::free(q);
    }
    g_chunkWord = same;
#endif
}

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
    chargeBlock(account, std::ptrdiff_t(blockBytes(p)));
    return p;
}

void untaggedFree(void* p) noexcept
{
    if (!p)
        return;
    chargeBlock(t_account, -std::ptrdiff_t(blockBytes(p)));
    std::free(p);
}

void* untaggedRealloc(void* p, std::size_t size) noexcept
{
    if (!p)
        return untaggedMalloc(size);
    size = std::max<std::size_t>(size, 1);  // realloc to 0 would free
    const std::size_t old = blockBytes(p);
    JobScope::Account* account = t_account;
    if (account && size > old && !account->admit(size - old))
        return nullptr;
    void* n = std::realloc(p, size);
    if (!n) {
        if (account)
            account->refuse();
        return nullptr;
    }
    chargeBlock(account, std::ptrdiff_t(blockBytes(n)) - std::ptrdiff_t(old));
    return n;
}
#endif

}  // namespace detail
}  // namespace xml
