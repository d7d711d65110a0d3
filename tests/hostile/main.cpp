// The long forms of the hostile PC's runs, for `make sweep`, `make fuzz` and `make soak`:
//   lunivar_hostile sweep [JOBS]          every boundary and DOS call of every run kind
//   lunivar_hostile fuzz COUNT SEED [JOBS] random command tails
//   lunivar_hostile soak TICKS SEED       an installed copy, low and high, side by side
// Each prints its figures and the faults found, and exits non-zero when there were any.
#include "fuzz.h"
#include "soak.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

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

int Sweep(unsigned jobs)
{
    using namespace hostile;
    std::vector<uint8_t> image = install::Template();
    Clock::time_point all = Clock::now();
    uint64_t total = 0;
    for (const Kind& k : Kinds())
        for (Trigger t : {Trigger::Tick, Trigger::Key, Trigger::BreakOn, Trigger::BreakOff}) {
            Clock::time_point start = Clock::now();
            Reference ref = Clean(k, t == Trigger::BreakOn);
            uint64_t places = Places(ref, t);
            std::atomic<uint64_t> bad{0};
            Parallel(places, jobs, [&](uint64_t n) {
                std::vector<std::string> v = SweepOne(k, t, n, ref, image);
                if (v.empty())
                    return;
                ++bad;
                Report(k.name + " " + Name(t) + " at " + std::to_string(n) + ": " + v[0]);
            });
            total += places;
            std::printf("%-20s %-8s %9llu places %6llu faults %8.1f s\n", k.name.c_str(), Name(t),
                        (unsigned long long)places, (unsigned long long)bad.load(), Since(start));
            std::fflush(stdout);
        }
    std::printf("sweep: %llu runs in %.1f s on %u threads, %llu faults\n", (unsigned long long)total, Since(all), jobs,
                (unsigned long long)faults.load());
    return faults ? 1 : 0;
}

int Fuzz(uint64_t count, uint32_t seed, unsigned jobs)
{
    std::vector<uint8_t> image = install::Template();
    Clock::time_point start = Clock::now();
    // Case i draws from its own generator, so a case can be run again from its seed and number.
    Parallel(count, jobs, [&](uint64_t i) {
        std::mt19937 rng(seed * 1000003u + uint32_t(i));
        for (const std::string& v : fuzz::FuzzOne(fuzz::RandomTail(rng), image))
            Report("case " + std::to_string(i) + ": " + v);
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
        std::printf("soak %s: %llu ticks, %llu key bytes, %llu runs, %llu switch-offs, %llu switch-ons\n",
                    h ? "high" : "low", (unsigned long long)f.ticks, (unsigned long long)f.keyBytes,
                    (unsigned long long)f.runs, (unsigned long long)f.switchOffs, (unsigned long long)f.switchOns);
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
        return Sweep(Jobs(argc, argv, 2));
    if (mode == "fuzz" && argc > 3)
        return Fuzz(std::strtoull(argv[2], nullptr, 10), uint32_t(std::atoi(argv[3])), Jobs(argc, argv, 4));
    if (mode == "soak" && argc > 3)
        return Soak(std::strtoull(argv[2], nullptr, 10), uint32_t(std::atoi(argv[3])));
    std::fprintf(stderr, "usage: %s sweep [JOBS] | fuzz COUNT SEED [JOBS] | soak TICKS SEED\n", argv[0]);
    return 2;
}
