// Running work on the calling thread with a stack of a given size.
#pragma once

#include <QtGlobal>

#include <functional>

namespace transform {

// Runs work on the calling thread, on a stack of at least bytes (with a guard page below it),
// and returns once work has; an exception work throws is thrown again here. A process that
// never starts a thread keeps the C library's single-threaded paths: its malloc and free take
// no lock, which is most of what a thread of its own would cost a command-line run. Where
// switching stacks is not safe (address-sanitizer builds) or the stack cannot be had, work
// runs on a thread of its own with that stack, and this waits for it.
void runOnOwnStack(qsizetype bytes, const std::function<void()>& work);

}  // namespace transform
