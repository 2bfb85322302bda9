/*
 * Carries termination signals out of the signal handler into the event loop: the handler writes
 * the signal number as one byte to a socket pair, and a QSocketNotifier reads it and calls the
 * given function. The pair is process-wide, so a later registration returns at once. Outside Unix
 * both functions do nothing.
 */
#include "gui/main/TerminationSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

// Written by the signal handler, read on the main thread: the only safe way out of a handler.
int g_pipe[2] = {-1, -1};

void onSignal(int signal)
{
    // write() may change errno, which the interrupted code may be about to test.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void watchTerminationSignals(QObject* context, std::function<void(int)> handler)
{
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    // Non-blocking, so a full socket cannot hang the handler and the read loop ends once it is
    // empty.
    for (int fd : g_pipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            handler(byte);
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction old { };
        // The old action is known only after the replacement, so an ignored signal is put back.
        if (::sigaction(signal, &action, &old) == 0 && old.sa_handler == SIG_IGN)
            ::sigaction(signal, &old, nullptr);
    }
}

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

#else

void watchTerminationSignals(QObject*, std::function<void(int)>)
{ }

void ignoreFileSizeSignal()
{ }

#endif
