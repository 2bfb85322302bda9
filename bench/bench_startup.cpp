// Start-up of the real executable, timed by the preloaded probe.
#include "modes.h"

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

using namespace bench;

namespace {

// Nanoseconds on CLOCK_MONOTONIC, which all processes of the machine share, so the probe's times
// can be set against t0. The seconds are widened before the multiplication: 3 s and 5 ns give
// 3000000005, too much for 32 bits.
std::int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

// The real executable started again and again with the probe preloaded; the probe reports
// when QApplication was made, when the main window got its Show event and when its first
// paint was done, all on the clock this process read just before starting it.
int modeStartup(const Args& a)
{
    const std::string exe = a.str("exe");
    const std::string probe = a.str("probe");
    const int runs = a.num("runs", 20);
    std::vector<std::string> env;
    // Inherited values of the two variables are left out, so that the ones added below are the
    // only ones. The '=' is part of the comparison, so a longer name such as QT_QPA_PLATFORMTHEME
    // is kept.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0
            && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.push_back(*e);
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // These pointers lead into the strings of env, so env must not change or go away while envp is
    // in use. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    Samples app, shown, painted;
    for (int r = 0; r < runs; ++r) {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its notes on stderr come along, shown only when it fails.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // Once stdout and stderr are copies of the write end, the child needs neither original; a
        // write end left open there could hold back the end of file.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        pid_t pid = 0;
        // Read right before the spawn, so the reported times include creating the process and
        // loading the executable.
        const std::int64_t t0 = monotonicNs();
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            fail("cannot start " + exe);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's own write end has to be closed, or read would never report the end of the
        // output.
        close(fds[1]);
        std::string out;
        char buf[512];
        // One deadline for the whole run, not for each poll: when 3.2 s have passed, the next poll
        // may wait 16800 ms at most.
        const std::int64_t deadline = t0 + std::int64_t(20) * 1000000000;
        for (;;) {
            pollfd pfd {fds[0], POLLIN, 0};
            const int left = int((deadline - monotonicNs()) / 1000000);
            if (left <= 0 || poll(&pfd, 1, left) <= 0) {
                kill(pid, SIGKILL);
                fail("the program did not show its window within 20 s: " + out);
            }
            const ssize_t n = read(fds[0], buf, sizeof buf);
            // Zero means that every write end is closed, normally because the program has exited;
            // only then is the output searched.
            if (n <= 0)
                break;
            out.append(buf, std::size_t(n));
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        long long tApp = 0, tShow = 0, tPaint = 0;
        // The probe's line may stand behind other output, so it is looked for anywhere in the
        // text, and all three numbers must be read.
        const auto at = out.find("tolvane-probe");
        if (at == std::string::npos
            || std::sscanf(out.c_str() + at, "tolvane-probe app=%lld show=%lld painted=%lld", &tApp,
                           &tShow, &tPaint)
                != 3)
            fail("the probe reported nothing: " + out);
        app.add(double(tApp - t0) / 1e6);
        shown.add(double(tShow - t0) / 1e6);
        painted.add(double(tPaint - t0) / 1e6);
    }
    row("startup", "tolvane", 0, "runs", runs);
    row("startup", "tolvane", 0, "app_ms", app.median());
    row("startup", "tolvane", 0, "show_ms", shown.median());
    row("startup", "tolvane", 0, "show_best_ms", shown.best());
    row("startup", "tolvane", 0, "show_worst_ms", shown.worst());
    row("startup", "tolvane", 0, "painted_ms", painted.median());
    progress("startup: QApplication %.1f, shown %.1f (best %.1f, worst %.1f), painted %.1f ms",
             app.median(), shown.median(), shown.best(), shown.worst(), painted.median());
    return 0;
}
