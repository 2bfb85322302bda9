// The real executable measured from outside, as its user waits for it: started under Xvfb with
// the document named on the command line, the stylesheet pane edited by keys (xdotool), Ctrl+G
// pressed, and the time taken until the output is shown and the process is idle again; xsltproc
// on the same files right beside every run. Rows on stdout (section "outside"), the table with
// the goals from `tolvane_outside report in=ROWS`.
//
//   tolvane_outside run exe=... data=DIR xsldir=DIR [procs=3] [again=3] [startups=11]
//                   [sheets=count,summary,identity] [only=startup]
//   tolvane_outside report in=ROWS
//
// "Shown" is the line the program prints on stderr when TOLVANE_REPORT_SHOWN is set; "idle" is
// the process's CPU time (utime + stime in /proc/<pid>/stat) unchanged for 200 ms with none of
// its threads runnable, the end being the last moment it was seen busy. The window is mapped when the X server says so
// (MapNotify of a window whose _NET_WM_PID is the process).
#include "common.h"

#include <xcb/xcb.h>

#include <array>

#include <cerrno>
#include <dirent.h>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

using namespace bench;

namespace {

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kIdleNs = 200 * kMs;

std::int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepMs(int ms)
{
    timespec ts {ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) { }
}

std::vector<char*> cStrings(std::vector<std::string>& v)
{
    std::vector<char*> out;
    for (std::string& s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Runs a command to its end; its output goes to /dev/null. The wall time in ms, the peak
// resident size in kB through *maxRssKb.
double runTimed(std::vector<std::string> argv, long* maxRssKb = nullptr)
{
    std::vector<char*> args = cStrings(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const std::int64_t t0 = nowNs();
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        fail("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid)
        fail("wait4 " + argv[0]);
    const double ms = double(nowNs() - t0) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(argv[0] + " failed");
    if (maxRssKb)
        *maxRssKb = ru.ru_maxrss;
    return ms;
}

class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe");
        std::vector<std::string> argv = {"Xvfb",   "-displayfd", std::to_string(fds[1]),
                                         "-screen", "0",          "1600x1000x24",
                                         "-nolisten", "tcp",      "-noreset"};
        std::vector<char*> args = cStrings(argv);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, args.data(), environ) != 0)
            fail("cannot start Xvfb (apt-get install xvfb)");
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            fail("Xvfb gave no display");
        m_display = ":" + number;
    }
    ~Xvfb()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// What this benchmark asks of the X server: when a window of a process is mapped, and where.
class XWatch {
public:
    explicit XWatch(const std::string& display)
    {
        m_c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_c))
            fail("cannot connect to " + display);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, 11, "_NET_WM_PID"), nullptr);
        m_pidAtom = r ? r->atom : 0;
        free(r);
        xcb_flush(m_c);
    }
    ~XWatch() { xcb_disconnect(m_c); }

    void drain()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
            free(e);
    }

    // The first top-level window of pid mapped from now on, and when; fails after 30 s.
    std::pair<xcb_window_t, std::int64_t> waitMapped(pid_t pid)
    {
        const std::int64_t deadline = nowNs() + 30000 * kMs;
        const int fd = xcb_get_file_descriptor(m_c);
        while (nowNs() < deadline) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                const std::int64_t t = nowNs();
                const bool map = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t w = map ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window : 0;
                free(e);
                if (map && pidOf(w) == pid)
                    return {w, t};
            }
            pollfd p {fd, POLLIN, 0};
            poll(&p, 1, 100);
        }
        fail("no window was mapped within 30 s");
    }

    // x, y, width, height of a top-level window.
    std::array<int, 4> geometry(xcb_window_t w)
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
        if (!g)
            fail("no geometry");
        std::array<int, 4> out {g->x, g->y, g->width, g->height};
        free(g);
        return out;
    }

    // The screen as a binary PPM, to see where the keys went.
    void screenshot(const std::string& path)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const int w = screen->width_in_pixels, h = screen->height_in_pixels;
        xcb_get_image_reply_t* img = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, w, h, ~0u), nullptr);
        if (!img)
            return;
        const uint8_t* p = xcb_get_image_data(img);
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (int i = 0; i < w * h; ++i)
            out.put(char(p[4 * i + 2])).put(char(p[4 * i + 1])).put(char(p[4 * i]));
        free(img);
    }

private:
    pid_t pidOf(xcb_window_t w)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, w, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = 0;
        if (r && xcb_get_property_value_length(r) == 4)
            pid = pid_t(*static_cast<uint32_t*>(xcb_get_property_value(r)));
        free(r);
        return pid;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
};

int removeEntry(const char* path, const struct stat*, int, FTW*)
{
    return ::remove(path);
}

// The program under test in a home folder of its own: no settings and no recovery files of an
// earlier run reach it.
class Program {
public:
    Program(const std::string& exe, const std::vector<std::string>& files, const std::string& display)
    {
        // OUTSIDE_ENV=KEY=VALUE,KEY=VALUE: more for the program's environment (what a start
        // costs without one of its parts, say).
        std::vector<std::string> extra;
        if (const char* more = std::getenv("OUTSIDE_ENV")) {
            std::istringstream list(more);
            for (std::string e; std::getline(list, e, ',');)
                extra.push_back(e);
        }
        char tmpl[] = "/tmp/tolvane-outside-XXXXXX";
        if (!mkdtemp(tmpl))
            fail("mkdtemp");
        m_home = tmpl;
        const std::string runtime = m_home + "/run";
        mkdir(runtime.c_str(), 0700);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string s = *e;
            const auto key = s.substr(0, s.find('='));
            if (key != "HOME" && key != "DISPLAY" && key != "QT_QPA_PLATFORM" && key.rfind("XDG_", 0) != 0
                && key != "LD_PRELOAD")
                env.push_back(s);
        }
        env.push_back("HOME=" + m_home);
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
        env.push_back("DISPLAY=" + display);
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("TOLVANE_REPORT_SHOWN=1");
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), files.begin(), files.end());
        std::vector<char*> args = cStrings(argv);
        std::vector<char*> envp = cStrings(env);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        start = nowNs();
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
            fail("cannot start " + exe);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_err = fds[0];
        fcntl(m_err, F_SETFL, O_NONBLOCK);
    }
    ~Program()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(m_err);
        nftw(m_home.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Reads what stderr holds; remembers the latest "shown" report.
    void drain()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(m_err, buf, sizeof buf);
            if (n <= 0)
                break;
            m_text.append(buf, std::size_t(n));
        }
        std::size_t eol;
        while ((eol = m_text.find('\n')) != std::string::npos) {
            const std::string line = m_text.substr(0, eol);
            m_text.erase(0, eol + 1);
            long long t = 0;
            if (std::sscanf(line.c_str(), "tolvane-shown output %lld", &t) == 1)
                m_shown = t;
            else if (!line.empty())
                m_log += line + "\n";
        }
    }

    long long cpuTicks() const
    {
        const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        std::istringstream s(stat.substr(close + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 0; i <= 12 && s >> field; ++i) {
            if (i == 11)
                utime = std::atoll(field.c_str());
            else if (i == 12)
                stime = std::atoll(field.c_str());
        }
        return utime + stime;
    }

    // Whether a thread of the process is running or waits for a CPU: on a loaded machine a
    // starved process gains no CPU time without being idle.
    bool anyThreadRunnable() const
    {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir)
            return false;
        bool runnable = false;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + e->d_name + "/stat");
            std::string stat;
            std::getline(in, stat);
            const auto close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R') {
                runnable = true;
                break;
            }
        }
        closedir(dir);
        return runnable;
    }

    long statusKb(const char* field) const
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        const std::size_t n = std::strlen(field);
        while (std::getline(in, line))
            if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
                return std::strtol(line.c_str() + n + 1, nullptr, 10);
        return 0;
    }

    void resetPeak() const
    {
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    }

    // From since until the process is idle (and, when wanted, has shown an output after
    // since): the end, the later of the two, in ns on CLOCK_MONOTONIC.
    std::int64_t waitIdle(std::int64_t since, bool wantShown)
    {
        std::int64_t lastChange = since;
        long long ticks = cpuTicks();
        const std::int64_t deadline = since + 300000 * kMs;
        for (;;) {
            sleepMs(2);
            drain();
            const std::int64_t t = nowNs();
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                fail("the program ended: " + m_log);
            const long long now = cpuTicks();
            if (now != ticks || anyThreadRunnable()) {
                ticks = now;
                lastChange = t;
            }
            const bool shown = !wantShown || m_shown > since;
            if (shown && t - lastChange >= kIdleNs)
                return std::max<std::int64_t>(lastChange, wantShown ? m_shown : 0);
            if (t > deadline)
                fail("the program never got idle: " + m_log);
        }
    }

    pid_t pid = 0;
    std::int64_t start = 0;

private:
    std::string m_home;
    int m_err = -1;
    std::string m_text;
    std::string m_log;
    long long m_shown = 0;
};

void xdotool(const std::string& display, std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    std::vector<char*> argv = cStrings(args);
    std::vector<char*> envp = cStrings(env);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), envp.data()) != 0)
        fail("cannot start xdotool (apt-get install xdotool)");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("xdotool failed");
}

struct Session {
    const std::string& display;
    XWatch& x;
    Program program;
    xcb_window_t window = 0;
    std::int64_t mapped = 0;

    Session(const std::string& exe, const std::vector<std::string>& files, const std::string& d,
            XWatch& xw)
        // The X events of earlier windows are dropped before this process starts.
        : display(d), x(xw), program((xw.drain(), exe), files, d)
    {
        if (std::getenv("OUTSIDE_VERBOSE"))
            progress("outside: started %d", int(program.pid));
        const auto [w, t] = x.waitMapped(program.pid);
        window = w;
        mapped = t;
        program.waitIdle(program.start, false);
    }

    // A space typed at the end of the stylesheet pane (the right one, below the keyword list):
    // a change of the text that leaves the output as it was.
    void editStylesheet()
    {
        const auto g = x.geometry(window);
        const std::string wid = std::to_string(window);
        xdotool(display, {"windowraise", wid, "windowfocus", wid, "mousemove", "--window", wid,
                          std::to_string(g[2] * 3 / 4), std::to_string(g[3] * 4 / 5), "click", "1",
                          "key", "ctrl+End", "space"});
        if (const char* shot = std::getenv("OUTSIDE_SHOT")) {
            sleepMs(300);
            x.screenshot(shot);
        }
    }

    // The main window gets the keys, with nothing typed.
    void focus()
    {
        const std::string wid = std::to_string(window);
        xdotool(display, {"windowraise", wid, "windowfocus", wid});
        program.waitIdle(nowNs(), false);
    }

    // Ctrl+G: ms from the key until the output is shown and the process idle.
    double ctrlG()
    {
        const std::int64_t t0 = nowNs();
        if (std::getenv("OUTSIDE_VERBOSE"))
            progress("outside: Ctrl+G");
        // OUTSIDE_PERF=file: a profile of the process from before the key until it is idle
        // (diagnostics; perf's own start is not timed, its sampling is).
        pid_t perf = 0;
        std::int64_t start = t0;
        if (const char* file = std::getenv("OUTSIDE_PERF")) {
            static int n = 0;
            const std::string out = std::string(file) + "." + std::to_string(n++);
            const std::string target = std::to_string(program.pid);
            std::vector<std::string> args {"perf", "record", "-q", "-F", "2000", "-g", "-o", out,
                                           "-p", target};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawnp(&perf, "perf", nullptr, nullptr, argv.data(), environ);
            sleepMs(500);
            start = nowNs();
        }
        xdotool(display, {"key", "ctrl+g"});
        const std::int64_t end = program.waitIdle(start, true);
        if (perf > 0) {
            kill(perf, SIGINT);
            waitpid(perf, nullptr, 0);
        }
        return double(end - start) / 1e6;
    }
};

struct Pairs {
    Samples tolvane, xsltproc, ratio;
    void add(double t, double x)
    {
        tolvane.add(t);
        xsltproc.add(x);
        ratio.add(t / x);
    }
    void emit(const std::string& name, int mb) const
    {
        row("outside", name, mb, "tolvane_ms", tolvane.median());
        row("outside", name, mb, "xsltproc_ms", xsltproc.median());
        row("outside", name, mb, "ratio", ratio.median());
        row("outside", name, mb, "reps", double(ratio.values.size()));
        progress("outside %-22s tolvane %8.1f  xsltproc %8.1f ms  ratio %.2f (%zu)", name.c_str(),
                 tolvane.median(), xsltproc.median(), ratio.median(), ratio.values.size());
    }
};

std::string load()
{
    return readAll("/proc/loadavg").substr(0, 14);
}

int modeRun(const Args& a)
{
    const std::string exe = a.str("exe");
    const int mb = a.num("size", 50);
    const std::string xml = dataFile(a.str("data"), mb);
    const std::string xsldir = a.str("xsldir");
    const int procs = a.num("procs", 3);
    const int again = a.num("again", 3);
    const int startups = a.num("startups", 11);
    const std::string out = "/tmp/tolvane-outside-xsltproc.out";
    struct stat st {};
    if (stat(xml.c_str(), &st) != 0)
        fail("no " + xml);
    const double bytes = double(st.st_size);

    Xvfb xvfb;
    XWatch x(xvfb.display());
    progress("outside: Xvfb on %s, load %s", xvfb.display().c_str(), load().c_str());
    const auto xsltproc = [&](const std::string& xsl, long* rss = nullptr) {
        return runTimed({"xsltproc", "--nonet", "-o", out, xsl, xml}, rss);
    };

    // only=first: the first Ctrl+G rows alone (with and without a pending snapshot).
    const bool firstOnly = a.str("only", "") == "first";
    // Start-up and idle memory with no file.
    Samples mappedMs, idleKb;
    for (int i = 0; i < (firstOnly ? 0 : startups); ++i) {
        Session s(exe, {}, xvfb.display(), x);
        mappedMs.add(double(s.mapped - s.program.start) / 1e6);
        idleKb.add(double(s.program.statusKb("VmRSS")));
    }
    row("outside", "mapped", 0, "ms", mappedMs.median());
    row("outside", "mapped", 0, "worst_ms", mappedMs.worst());
    row("outside", "idle", 0, "rss_mb", idleKb.median() / 1024);
    progress("outside: window mapped %.1f ms (worst %.1f), idle resident %.1f MB",
             mappedMs.median(), mappedMs.worst(), idleKb.median() / 1024);
    if (a.str("only", "") == "startup")
        return 0;

    // Opening the document from the command line.
    Samples openRss, openPeak;
    for (int i = 0; i < (firstOnly ? 0 : procs); ++i) {
        Session s(exe, {xml}, xvfb.display(), x);
        // Read once the program has settled: the heap it freed goes back on a timer after the
        // open, and a reading at the first idle moment may come before or after it.
        sleepMs(2000);
        s.program.waitIdle(nowNs(), false);
        openRss.add(double(s.program.statusKb("VmRSS")) * 1024 / bytes);
        openPeak.add(double(s.program.statusKb("VmHWM")) * 1024 / bytes);
    }
    row("outside", "open", mb, "rss_per_byte", openRss.median());
    row("outside", "open", mb, "peak_per_byte", openPeak.median());
    progress("outside: opened, resident %.2f B per byte (peak %.2f)", openRss.median(),
             openPeak.median());

    // Ctrl+G, first and again, per stylesheet; each run of the program beside one of xsltproc.
    std::istringstream wanted(a.str("sheets", "count,summary,identity"));
    for (std::string sheet; std::getline(wanted, sheet, ',');) {
        const char* name = sheet.c_str();
        const std::string xsl = xsldir + "/" + name + ".xsl";
        Pairs first, again1, again45, firstClean;
        Samples peakTolvane, peakXsltproc, afterRunRss, laterRss;
        for (int p = 0; p < procs; ++p) {
            {
                Session s(exe, {xml, xsl}, xvfb.display(), x);
                s.editStylesheet();
                sleepMs(1000);
                first.add(s.ctrlG(), xsltproc(xsl));
                for (int r = 0; r < (firstOnly ? 0 : again); ++r) {
                    s.editStylesheet();
                    sleepMs(1000);
                    s.program.resetPeak();
                    const double t = s.ctrlG();
                    peakTolvane.add(double(s.program.statusKb("VmHWM")) / 1024);
                    afterRunRss.add(double(s.program.statusKb("VmRSS")) / 1024);
                    long rss = 0;
                    again1.add(t, xsltproc(xsl, &rss));
                    peakXsltproc.add(double(rss) / 1024);
                }
                // What the process holds once the run's memory may have gone back.
                if (!firstOnly)
                    sleepMs(6000);
                laterRss.add(double(s.program.statusKb("VmRSS")) / 1024);
                if (std::strcmp(name, "count") == 0 && !firstOnly) {
                    for (int r = 0; r < again; ++r) {
                        s.editStylesheet();
                        sleepMs(4500);
                        again45.add(s.ctrlG(), xsltproc(xsl));
                    }
                }
            }
            {
                // No edit: nothing for the recovery snapshot to write first.
                Session s(exe, {xml, xsl}, xvfb.display(), x);
                s.focus();
                firstClean.add(s.ctrlG(), xsltproc(xsl));
            }
        }
        first.emit(std::string("first-") + name, mb);
        if (!again1.ratio.values.empty())
            again1.emit(std::string("again1s-") + name, mb);
        if (!again45.ratio.values.empty())
            again45.emit(std::string("again4.5s-") + name, mb);
        if (!firstClean.ratio.values.empty())
            firstClean.emit(std::string("first-nosnapshot-") + name, mb);
        row("outside", std::string("peak-") + name, mb, "tolvane_mb", peakTolvane.median());
        row("outside", std::string("peak-") + name, mb, "xsltproc_mb", peakXsltproc.median());
        row("outside", std::string("peak-") + name, mb, "ratio",
            peakTolvane.median() / peakXsltproc.median());
        row("outside", std::string("afterrun-") + name, mb, "rss_mb", afterRunRss.median());
        row("outside", std::string("afterrun-") + name, mb, "rss_6s_mb", laterRss.median());
        progress("outside: %s peak %.0f MB vs xsltproc %.0f MB, resident after the run %.0f MB, "
                 "6 s later %.0f MB",
                 name, peakTolvane.median(), peakXsltproc.median(), afterRunRss.median(),
                 laterRss.median());
    }
    row("outside", "load", 0, "end", std::atof(load().c_str()));
    return 0;
}

int modeReport(const Args& a)
{
    const std::string in = a.str("in");
    const auto v = readSection(in, "outside");
    const auto cli = readSection(in, "cli");
    const auto editor = readSection(in, "editor");
    const auto get = [](const auto& m, const std::string& n, int mb, const std::string& k) {
        const auto it = m.find({n, mb, k});
        return it == m.end() ? std::nan("") : it->second;
    };
    const auto verdict = [](double value, double goal) {
        return std::isnan(value) ? "not measured" : value <= goal ? "ok" : "MISSED";
    };
    std::printf("\n| from outside, 50 MB (Xvfb, real keys) | Tolvane | xsltproc | ratio | goal |  |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const auto timed = [&](const char* label, const std::string& n, double goal) {
        const double r = get(v, n, 50, "ratio");
        std::printf("| %s | %.0f ms | %.0f ms | %.2fx | ≤ %.2fx | %s |\n", label,
                    get(v, n, 50, "tolvane_ms"), get(v, n, 50, "xsltproc_ms"), r, goal,
                    verdict(r, goal));
    };
    timed("Ctrl+G 1 s after a stylesheet edit, count", "again1s-count", 0.3);
    timed("the same, 4.5 s after the edit", "again4.5s-count", 0.25);
    timed("again 1 s after the edit, summary", "again1s-summary", 0.65);
    timed("again 1 s after the edit, identity", "again1s-identity", 0.8);
    timed("first Ctrl+G after opening, count", "first-count", 1.05);
    timed("first Ctrl+G after opening, summary", "first-summary", 1.05);
    timed("first Ctrl+G after opening, identity", "first-identity", 1.05);
    timed("first Ctrl+G, count, no snapshot pending", "first-nosnapshot-count", 1.05);
    timed("first Ctrl+G, summary, no snapshot pending", "first-nosnapshot-summary", 1.05);
    timed("first Ctrl+G, identity, no snapshot pending", "first-nosnapshot-identity", 1.05);
    const double mapped = get(v, "mapped", 0, "ms");
    std::printf("| window mapped after the process starts | %.1f ms (worst %.1f) | | | ≤ 50 ms | %s |\n",
                mapped, get(v, "mapped", 0, "worst_ms"), verdict(mapped, 50));
    const double idle = get(v, "idle", 0, "rss_mb");
    std::printf("| idle resident memory | %.1f MB | | | ≤ 45 MB | %s |\n", idle, verdict(idle, 45));
    const double rss = get(v, "open", 50, "rss_per_byte");
    const double peak = get(v, "open", 50, "peak_per_byte");
    std::printf("| resident after opening, per byte (peak) | %.2f B (%.2f B) | | | ≤ 3.5 B (≤ 6 B) | %s |\n",
                rss, peak, rss <= 3.5 && peak <= 6 ? "ok" : "MISSED");
    const double pr = get(v, "peak-identity", 50, "ratio");
    std::printf("| peak memory of a Ctrl+G identity | %.0f MiB | %.0f MiB | %.2fx | ≤ 1.30x | %s |\n",
                get(v, "peak-identity", 50, "tolvane_mb"), get(v, "peak-identity", 50, "xsltproc_mb"),
                pr, verdict(pr, 1.3));
    std::printf("| resident once a Ctrl+G identity is over (6 s later) | %.0f MiB (%.0f MiB) | | | | |\n",
                get(v, "afterrun-identity", 50, "rss_mb"), get(v, "afterrun-identity", 50, "rss_6s_mb"));
    for (int mb : {1, 10, 50}) {
        const double goal = mb == 1 ? 1.1 : 1.03;
        for (const char* n : {"identity", "report", "grouping", "recursive", "summary"}) {
            const double r = get(cli, n, mb, "ratio");
            if (std::isnan(r))
                continue;
            std::printf("| `tolvane --apply` %s, %d MB (median of %.0f) | %.0f ms | %.0f ms | %.2fx | ≤ %.2fx | %s |\n",
                        n, mb, get(cli, n, mb, "reps"), get(cli, n, mb, "tolvane_ms"),
                        get(cli, n, mb, "xsltproc_ms"), r, goal, verdict(r, goal));
        }
    }
    const double enter = get(editor, "enter", 50, "worst_ms");
    std::printf("| Enter, worst of 50 at 50 MB (in-process) | %.2f ms | | | ≤ 5 ms | %s |\n", enter,
                verdict(enter, 5));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("usage: tolvane_outside run|report key=value...");
    const Args a(argc, argv, 2);
    const std::string mode = argv[1];
    if (mode == "run")
        return modeRun(a);
    if (mode == "report")
        return modeReport(a);
    fail("unknown mode " + mode);
}
