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

// glibc keeps a block's size in the word before it, the low three bits being flags (0x2: a
// block mapped on its own). Reading it costs next to nothing; malloc_usable_size is a call
// that also reads the next block's header, a cache miss of its own, at every allocation and
// every free. Only where set-up found that layout (a tool that replaces malloc, such as a
// memory checker, has another).
bool g_chunkWord = false;

// Small blocks the engine frees wait on their thread for the next allocation of their size,
// up to kKeptBytes: a document's tree is freed block by block and the next document's is
// built of the same sizes. glibc's own per-thread cache holds 7 blocks of a size; past those,
// each free goes into its shared lists and merges with its neighbours, and that sorting is
// undone by the next allocations (a quarter of a small document's run). Only with the layout
// above, whose block sizes say which requests a kept block serves.
bool g_keepFreed = false;
constexpr std::size_t kKeptLargest = 1024;  // block sizes, header included
constexpr std::size_t kKeptBytes = std::size_t(16) << 20;

struct FreedBlocks {
    void* first[kKeptLargest / 16 + 1];  // by size / 16; each block's first word: the next
    std::size_t bytes;
};
constinit thread_local FreedBlocks t_freed {};

// glibc's block size for a request: the request and one word of header, in steps of 16, at
// least 32.
constexpr std::size_t blockFor(std::size_t size)
{
    return size + 8 + 15 < 32 ? 32 : (size + 8 + 15) & ~std::size_t(15);
}

// The word before the block is the allocator's, not outside it: the compiler cannot know.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline std::size_t blockWord(void* p) noexcept
{
    return static_cast<const std::size_t*>(p)[-1];
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

inline std::size_t blockBytes(void* p) noexcept
{
#ifdef TOLVANE_CHUNK_WORD
    if (g_chunkWord)
        return blockWord(p) & ~std::size_t(7);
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
        const std::size_t word = blockWord(q) & ~std::size_t(7);
        const std::size_t usable = malloc_usable_size(q);
        same = same && word >= usable && word - usable <= 2 * sizeof(std::size_t)
            && usable >= size + 3000;
        std::free(q);
    }
    g_chunkWord = same;
    // Every small request gets the block size blockFor says, not mapped on its own.
    bool sizes = same;
    for (std::size_t size = 0; size <= kKeptLargest && sizes; ++size) {
        void* p = std::malloc(size);
        if (!p)
            return;
        sizes = blockWord(p) & 0x2 ? false : (blockWord(p) & ~std::size_t(7)) == blockFor(size);
        std::free(p);
    }
    g_keepFreed = sizes;
#endif
}

void* untaggedMalloc(std::size_t size) noexcept
{
    JobScope::Account* account = t_account;
    if (account && !account->admit(size))
        return nullptr;
    if (g_keepFreed && size <= kKeptLargest - 8) {
        const std::size_t block = blockFor(size);
        void*& first = t_freed.first[block / 16];
        if (void* p = first) {
            first = *static_cast<void**>(p);
            t_freed.bytes -= block;
            chargeBlock(account, std::ptrdiff_t(block));
            return p;
        }
    }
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
    if (g_keepFreed) {
        const std::size_t word = blockWord(p);
        const std::size_t block = word & ~std::size_t(7);
        chargeBlock(t_account, -std::ptrdiff_t(block));
        if (block <= kKeptLargest && !(word & 0x2) && t_freed.bytes + block <= kKeptBytes) {
            *static_cast<void**>(p) = t_freed.first[block / 16];
            t_freed.first[block / 16] = p;
            t_freed.bytes += block;
            return;
        }
    } else {
        chargeBlock(t_account, -std::ptrdiff_t(blockBytes(p)));
    }
    std::free(p);
}

void* untaggedRealloc(void* p, std::size_t size) noexcept
{
    if (!p)
        return untaggedMalloc(size);
    size = std::max<std::size_t>(size, 1);  // realloc to 0 would free
    if (g_keepFreed) {
        // A small block resized to another small size moves through the kept blocks, as a
        // malloc and a free: glibc's realloc would take it out of its size's blocks here and
        // leave it in another one's, which then grows with every document.
        const std::size_t word = blockWord(p);
        const std::size_t block = word & ~std::size_t(7);
        if (!(word & 0x2) && block <= kKeptLargest && size <= kKeptLargest - 8) {
            const std::size_t wanted = blockFor(size);
            if (wanted <= block && wanted * 2 >= block)
                return p;
            void* n = untaggedMalloc(size);
            if (!n)
                return nullptr;
            std::memcpy(n, p, std::min(block - 8, size));
            untaggedFree(p);
            return n;
        }
    }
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

void releaseFreedBlocks() noexcept
{
#ifdef __GLIBC__
    for (void*& first : detail::t_freed.first) {
        while (void* p = first) {
            first = *static_cast<void**>(p);
            std::free(p);
        }
    }
    detail::t_freed.bytes = 0;
#endif
}

qsizetype freedBlocksKept() noexcept
{
#ifdef __GLIBC__
    return qsizetype(detail::t_freed.bytes);
#else
    return 0;
#endif
}

}  // namespace xml
