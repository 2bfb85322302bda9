/*
 * Runs a callable on a stack of the requested size and hands an exception it throws back to the
 * caller. On 64-bit Linux without address sanitizer it maps memory and switches to it on the same
 * thread; in other builds, or when mapping, protecting or switching fails, onThread does the work
 * on a QThread. On both routes the exception waits in an exception_ptr until control is back on
 * the caller's stack.
 */
#include "core/transform/OwnStack.h"

#include <QThread>

#include <cstdint>
#include <exception>
#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_STACK_SWITCH 0
#endif
#endif
#if !defined(TOLVANE_STACK_SWITCH) && defined(__SANITIZE_ADDRESS__)
#define TOLVANE_STACK_SWITCH 0
#endif
#if !defined(TOLVANE_STACK_SWITCH) && defined(__linux__) && defined(__LP64__)
#define TOLVANE_STACK_SWITCH 1
#endif
#ifndef TOLVANE_STACK_SWITCH
#define TOLVANE_STACK_SWITCH 0
#endif

#if TOLVANE_STACK_SWITCH
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace transform {

namespace {

void onThread(qsizetype bytes, const std::function<void()>& work)
{
    std::exception_ptr error;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    }));
    thread->setStackSize(uint(bytes));
    thread->start();
    // The thread has ended once this returns, so error can be read without a lock.
    thread->wait();
    if (error)
        std::rethrow_exception(error);
}

#if TOLVANE_STACK_SWITCH
struct Switch {
    const std::function<void()>* work = nullptr;
    std::exception_ptr error;
    ucontext_t caller {};
    ucontext_t own {};
};

// makecontext passes ints only: the pointer in two halves.
void entry(unsigned high, unsigned low)
{
    // Joins what runOnOwnStack split: 0x7f1234567890 arrives as 0x7f12 and 0x34567890.
    auto* s = reinterpret_cast<Switch*>((std::uintptr_t(high) << 32) | std::uintptr_t(low));
    try {
        (*s->work)();
    } catch (...) {
        // An exception must not leave entry, since this stack has no calling frame that could
        // catch it.
        s->error = std::current_exception();
    }
    // Returning resumes uc_link: the caller.
}
#endif

}  // namespace

void runOnOwnStack(qsizetype bytes, const std::function<void()>& work)
{
#if TOLVANE_STACK_SWITCH
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: 10000 bytes with 4096-byte pages give 14095 / 4096 = 3 pages,
    // 12288 bytes.
    const std::size_t size = (std::size_t(bytes) + page - 1) / page * page;
    void* base = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return onThread(bytes, work);
    // Unmaps on every way out, the rethrow and the onThread fallbacks included.
    struct Unmap {
        void* base;
        std::size_t size;
        ~Unmap() { munmap(base, size); }
    } unmap {base, size + page};
    Switch s;
    s.work = &work;
    // An overflow hits the guard page, as on a thread's stack.
    if (mprotect(base, page, PROT_NONE) != 0 || getcontext(&s.own) != 0)
        return onThread(bytes, work);
    // The stack grows downwards, so the guard is the lowest page and the usable part starts one
    // page above base.
    s.own.uc_stack.ss_sp = static_cast<char*>(base) + page;
    s.own.uc_stack.ss_size = size;
    s.own.uc_link = &s.caller;
    const auto address = reinterpret_cast<std::uintptr_t>(&s);
    makecontext(&s.own, reinterpret_cast<void (*)()>(&entry), 2, unsigned(address >> 32),
                unsigned(address & 0xffffffffu));
    if (swapcontext(&s.caller, &s.own) != 0)
        return onThread(bytes, work);
    if (s.error)
        std::rethrow_exception(s.error);
#else
    onThread(bytes, work);
#endif
}

}  // namespace transform
