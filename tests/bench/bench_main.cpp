// Runs every registered bench section in name order, or only those named on the command line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

struct Entry {
    std::string name;
    bench::Section run;
};

// The list is a function-local static, built on the first call, because Register runs from static
// initialisers in other source files, whose order across files is not fixed.
std::vector<Entry>& Sections()
{
    static std::vector<Entry> sections;
    return sections;
}

}  // namespace

int bench::Register(const char* name, Section run)
{
    Sections().push_back({name, run});
    return int(Sections().size());
}

int main(int argc, char** argv)
{
    // Sorting this copy by name makes the order of the output independent of the order of
    // registration.
    std::vector<Entry> sections = Sections();
    std::sort(sections.begin(), sections.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    int failed = 0;
    for (const Entry& s : sections) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || s.name == argv[i];
        if (!wanted)
            continue;
        std::printf("== %s\n", s.name.c_str());
        // A section that throws a std::exception does not stop the ones after it; it only turns
        // the exit code into 1.
        try {
            s.run();
        } catch (const std::exception& e) {
            std::printf("   could not measure: %s\n", e.what());
            ++failed;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
