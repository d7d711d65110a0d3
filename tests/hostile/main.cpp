// The long forms of the hostile PC's runs, for `make sweep`, `make fuzz` and `make soak`:
//   lunivar_hostile sweep [JOBS] [KIND]   every boundary and DOS call of every run kind (or one)
//   lunivar_hostile fuzz COUNT SEED [JOBS] random command tails
//   lunivar_hostile soak TICKS SEED       an installed copy, low and high, side by side
// Each prints its figures and the faults found, and exits non-zero when there were any.
#include "kit/fuzz.h"
#include "kit/hostile.h"
#include "kit/soak.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

unsigned Jobs(int argc, char** argv, int at)
{
    unsigned n = argc > at ? unsigned(std::atoi(argv[at])) : std::thread::hardware_concurrency();
    return n ? n : 1;
}

// Runs work(i) for i in [0, count) on `jobs` threads.
void Parallel(uint64_t count, unsigned jobs, const std::function<void(uint64_t)>& work)
{
    std::atomic<uint64_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j)
        threads.emplace_back([&] {
            for (uint64_t i; (i = next++) < count;)
                work(i);
        });
    for (std::thread& t : threads)
        t.join();
}

std::mutex printing;
std::atomic<uint64_t> faults{0};

void Report(const std::string& text)
{
    std::lock_guard<std::mutex> lock(printing);
    if (faults++ < 200)
        std::printf("FAULT %s\n", text.c_str());
}

// One kind and trigger, every place: the run goes once from start to end, and at each place
// a child process forked there takes the interrupt and runs on to the end, so no child repeats
// the setup or the part of the run before its place. Children report through `results`.
// `take` chooses the places forked (all of them for the sweep, a sample for its estimate).
uint64_t SweepForked(const hostile::Kind& k, hostile::Trigger t, const hostile::Reference& ref,
                     const std::vector<uint8_t>& image, unsigned jobs, int results,
                     const std::function<bool(uint64_t)>& take, uint64_t& places)
{
    using namespace hostile;
    Prepared m(k, t == Trigger::BreakOn);
    Pc& pc = m.pc;
    bool child = false;
    uint64_t place = 0, last = ~0ull, bad = 0;
    unsigned alive = 0;
    auto reap = [&](int flags) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, flags);
        if (pid <= 0)
            return false;
        --alive;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++bad;
        return true;
    };
    RunOptions o = OptionsOf(k);
    o.beforeInstruction = [&](uint64_t done, std::optional<uint64_t> call) {
        if (child)
            return;
        bool byCall = t == Trigger::BreakOn || t == Trigger::BreakOff;
        if (byCall && !call)
            return;
        uint64_t here = byCall ? *call : done;
        if (here == last)
            return;
        last = here;
        if (!take(here))
            return;
        while (alive >= jobs)
            reap(0);
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            child = true;
            place = here;
            Raise(pc, t);
            return;
        }
        if (pid > 0)
            ++alive;
        else
            ++bad;
    };
    RunResult r = pc.Run(k.tail, o);
    if (child) {
        std::vector<std::string> v = Violations(pc, r, m.before, ref, image);
        if (!v.empty()) {
            std::string line = k.name + " " + Name(t) + " at " + std::to_string(place) + ": " + v[0] + "\n";
            if (write(results, line.data(), line.size()) < 0)
                _exit(2);
        }
        _exit(v.empty() ? 0 : 1);
    }
    while (alive)
        reap(0);
    places = last == ~0ull ? 0 : last + 1;
    return bad;
}

// One kind and trigger of the sweep, with its undisturbed run and what it is expected to take.
struct Planned {
    const hostile::Kind* kind;
    hostile::Trigger trigger;
    hostile::Reference ref;
    uint64_t places;
    double seconds;
};

// Every kind and trigger's places, counted on its undisturbed run, and the time that sweeping
// them will take. The run without children gives the time of the stepping alone; a sample of
// three windows of consecutive places, early, middle and late, forked as the sweep forks them,
// gives the time each place adds, `jobs` children at a time as in the sweep.
std::vector<Planned> Plan(unsigned jobs, const std::string& only, const std::vector<uint8_t>& image)
{
    using namespace hostile;
    static const std::vector<Kind> kinds = Kinds();
    int nowhere = open("/dev/null", O_WRONLY);
    std::vector<Planned> plan;
    for (const Kind& k : kinds)
        for (Trigger t : Triggers) {
            if (!only.empty() && k.name != only)
                continue;
            Planned p{&k, t, Clean(k, t == Trigger::BreakOn), 0, 0};
            p.places = Places(p.ref, t);
            uint64_t window = 4 * uint64_t(jobs), counted = 0, forked = 0;
            auto sampled = [&](uint64_t n) {
                bool take = p.places <= 3 * window || n % (p.places / 3) - p.places / 6 < window;
                forked += take;
                return take;
            };
            Clock::time_point start = Clock::now();
            SweepForked(k, t, p.ref, image, jobs, nowhere, [](uint64_t) { return false; }, counted);
            double stepping = Since(start);
            start = Clock::now();
            SweepForked(k, t, p.ref, image, jobs, nowhere, sampled, counted);
            double sample = Since(start);
            p.seconds = forked >= p.places ? sample
                                           : stepping + (sample - stepping) / double(forked) * double(p.places);
            plan.push_back(std::move(p));
        }
    close(nowhere);
    return plan;
}

std::string Duration(double s)
{
    char t[48];
    if (s < 90)
        std::snprintf(t, sizeof t, "%.0f seconds", s);
    else if (s < 90 * 60)
        std::snprintf(t, sizeof t, "%.0f minutes", s / 60);
    else
        std::snprintf(t, sizeof t, "%.1f hours", s / 3600);
    return t;
}

int Sweep(unsigned jobs, const std::string& only)
{
    using namespace hostile;
    std::vector<uint8_t> image = lunivar::Template();
    char path[] = "/tmp/lunivar-sweep-XXXXXX";
    int results = mkstemp(path);
    if (results < 0)
        return 2;
    Clock::time_point all = Clock::now();
    std::printf("sweep: timing a sample of each kind and trigger, %u at a time\n", jobs);
    std::fflush(stdout);
    std::vector<Planned> plan = Plan(jobs, only, image);
    if (plan.empty()) {
        std::fprintf(stderr, "sweep: no run kind is called %s\n", only.c_str());
        unlink(path);
        return 2;
    }
    uint64_t runs = 0;
    double expected = 0;
    for (const Planned& p : plan)
        runs += p.places, expected += p.seconds;
    std::printf("sweep: %llu runs in %zu sweeps, %u at a time: about %s\n", (unsigned long long)runs, plan.size(),
                jobs, Duration(expected).c_str());
    std::fflush(stdout);
    uint64_t total = 0, faultsFound = 0;
    for (const Planned& p : plan) {
        Clock::time_point start = Clock::now();
        uint64_t places = 0;
        uint64_t bad = SweepForked(*p.kind, p.trigger, p.ref, image, jobs, results, [](uint64_t) { return true; }, places);
        total += places;
        faultsFound += bad;
        std::printf("%-20s %-8s %9llu places %6llu faults %8.1f s (about %.1f s expected)\n", p.kind->name.c_str(),
                    Name(p.trigger), (unsigned long long)places, (unsigned long long)bad, Since(start), p.seconds);
        std::fflush(stdout);
    }
    std::printf("sweep: %llu runs in %.1f s, %u at a time, %llu faults\n", (unsigned long long)total, Since(all), jobs,
                (unsigned long long)faultsFound);
    std::ifstream in(path);
    std::string line;
    for (int shown = 0; std::getline(in, line) && shown < 200; ++shown)
        std::printf("FAULT %s\n", line.c_str());
    unlink(path);
    return faultsFound ? 1 : 0;
}

int Fuzz(uint64_t count, uint32_t seed, unsigned jobs)
{
    Clock::time_point start = Clock::now();
    Parallel(count, jobs, [&](uint64_t i) {
        fuzz::Case c = fuzz::CaseOf(seed, i);
        std::vector<std::string> v = fuzz::RunCase(c);
        if (!v.empty())
            Report(fuzz::Report(c, v));
    });
    double s = Since(start);
    std::printf("fuzz: %llu cases, seed %u, %.1f s on %u threads, %.0f cases per second, %llu faults\n",
                (unsigned long long)count, seed, s, jobs, double(count) / s, (unsigned long long)faults.load());
    return faults ? 1 : 0;
}

int Soak(uint64_t ticks, uint32_t seed)
{
    Clock::time_point start = Clock::now();
    soak::Figures figures[2];
    std::thread high([&] { figures[1] = soak::Soak(ticks, seed, true); });
    figures[0] = soak::Soak(ticks, seed, false);
    high.join();
    for (int h = 0; h < 2; ++h) {
        const soak::Figures& f = figures[h];
        std::printf("soak %s: %llu ticks, %llu key bytes (%llu swallowed, %llu hotkeys), %llu tones, "
                    "%llu switch-offs, %llu switch-ons, %llu runs (%llu new settings), %llu bytes past the copy "
                    "(%llu wakes), %llu mouse packets (%llu wakes), %llu lock changes by programs\n",
                    h ? "high" : "low", (unsigned long long)f.ticks, (unsigned long long)f.keyBytes,
                    (unsigned long long)f.swallowed, (unsigned long long)f.hotkeys, (unsigned long long)f.tones,
                    (unsigned long long)f.switchOffs, (unsigned long long)f.switchOns, (unsigned long long)f.runs,
                    (unsigned long long)f.settings, (unsigned long long)f.bypassed,
                    (unsigned long long)f.bypassWakes, (unsigned long long)f.mousePackets,
                    (unsigned long long)f.mouseWakes, (unsigned long long)f.replies);
        for (const std::string& v : f.violations)
            Report(std::string(h ? "high " : "low ") + v);
    }
    std::printf("soak: %.1f s, %llu faults\n", Since(start), (unsigned long long)faults.load());
    return faults ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sweep")
        return Sweep(Jobs(argc, argv, 2), argc > 3 ? argv[3] : "");
    if (mode == "fuzz" && argc > 3)
        return Fuzz(std::strtoull(argv[2], nullptr, 10), uint32_t(std::atoi(argv[3])), Jobs(argc, argv, 4));
    if (mode == "soak" && argc > 3)
        return Soak(std::strtoull(argv[2], nullptr, 10), uint32_t(std::atoi(argv[3])));
    std::fprintf(stderr, "usage: %s sweep [JOBS] | fuzz COUNT SEED [JOBS] | soak TICKS SEED\n", argv[0]);
    return 2;
}
