// Small helpers shared by the benchmark programs: timing, statistics, /proc readings and the
// result rows (tab-separated: section, case, size in MB, key, value).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Samples {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> s = values;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    double worst() const
    {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
    double best() const
    {
        return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    }
};

// The median of the per-repetition ratios product[i] / (a[i] + b[i]): each run of the program
// is set against the floors measured right beside it, so that the load of a shared machine,
// which drifts over seconds, weighs on both sides of every ratio alike.
inline double medianPairRatio(const Samples& product, const Samples& a, const Samples& b)
{
    Samples ratios;
    const std::size_t n = std::min({product.values.size(), a.values.size(), b.values.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const double floor = a.values[i] + b.values[i];
        if (floor > 0)
            ratios.add(product.values[i] / floor);
    }
    return ratios.median();
}

// One result row on stdout; bench/run collects them into one file.
inline void row(const std::string& section, const std::string& name, int sizeMb,
                const std::string& key, double value)
{
    std::printf("%s\t%s\t%d\t%s\t%.10g\n", section.c_str(), name.c_str(), sizeMb, key.c_str(),
                value);
    std::fflush(stdout);
}

inline void progress(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void progress(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

[[noreturn]] inline void fail(const std::string& why)
{
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

// A field of /proc/self/status in kB (VmHWM, VmRSS), 0 when absent.
inline long statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    }
    return 0;
}

// The summed proportional resident kB (each shared page counted once over all) of this
// process's descendants whose name starts with prefix: the web engine's helpers of this run
// only, not those of another program on the same machine.
inline long descendantsPssKb(const std::string& prefix)
{
    struct Proc {
        long parent;
        std::string name;
    };
    std::map<long, Proc> procs;
    DIR* dir = opendir("/proc");
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir)) {
        const long pid = std::strtol(e->d_name, nullptr, 10);
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        procs[pid] = {std::strtol(stat.c_str() + close + 4, nullptr, 10),
                      stat.substr(open + 1, close - open - 1)};
    }
    closedir(dir);
    const long self = long(getpid());
    long total = 0;
    for (const auto& [pid, proc] : procs) {
        if (proc.name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool ours = false;
        for (long up = proc.parent, depth = 0; up > 1 && depth < 64 && !ours; ++depth) {
            ours = up == self;
            const auto it = procs.find(up);
            up = it == procs.end() ? 0 : it->second.parent;
        }
        if (!ours)
            continue;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line))
            if (line.compare(0, 4, "Pss:") == 0) {
                total += std::strtol(line.c_str() + 4, nullptr, 10);
                break;
            }
    }
    return total;
}

// Sets the peak resident size back to the current one, so that VmHWM tells the peak of what
// follows alone. False where the kernel does not allow it.
inline bool resetPeak()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// key=value arguments after the mode.
class Args {
public:
    Args(int argc, char** argv, int first)
    {
        for (int i = first; i < argc; ++i) {
            const std::string a = argv[i];
            const auto eq = a.find('=');
            if (eq == std::string::npos)
                fail("argument without '=': " + a);
            m_values[a.substr(0, eq)] = a.substr(eq + 1);
        }
    }
    std::string str(const std::string& key) const
    {
        const auto it = m_values.find(key);
        if (it == m_values.end())
            fail("missing argument " + key + "=");
        return it->second;
    }
    std::string str(const std::string& key, const std::string& dflt) const
    {
        const auto it = m_values.find(key);
        return it == m_values.end() ? dflt : it->second;
    }
    int num(const std::string& key, int dflt) const
    {
        const auto it = m_values.find(key);
        return it == m_values.end() ? dflt : std::atoi(it->second.c_str());
    }

private:
    std::map<std::string, std::string> m_values;
};

inline std::string dataFile(const std::string& dir, int sizeMb)
{
    return dir + "/auction-" + std::to_string(sizeMb) + "mb.xml";
}

// The rows of one section of a results file, by case, size and key.
inline std::map<std::tuple<std::string, int, std::string>, double>
readSection(const std::string& path, const std::string& wanted)
{
    std::ifstream in(path);
    if (!in)
        fail("cannot read " + path);
    std::map<std::tuple<std::string, int, std::string>, double> v;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string section, name, size, key, value;
        if (std::getline(s, section, '\t') && section == wanted && std::getline(s, name, '\t')
            && std::getline(s, size, '\t') && std::getline(s, key, '\t') && std::getline(s, value))
            v[{name, std::atoi(size.c_str()), key}] = std::atof(value.c_str());
    }
    return v;
}

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace bench
