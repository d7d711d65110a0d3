// make run: runs a DOS program (LUNIVAR.EXE) on the simulated PC in the terminal, with
// real-time timer ticks, the terminal's keys as keystrokes, and a small shell.
#include "pcsim/pc.h"
#include "shell/input.h"
#include "shell/shell.h"

#include <cstdio>
#include <optional>
#include <string>

using namespace pcsim;

namespace {

void PrintProfiles(FILE* out)
{
    fprintf(out, "the machines (--profile NAME, make run PROFILE=NAME):\n");
    for (const NamedProfile& p : NamedProfiles())
        fprintf(out, "  %-11s %s%s\n", p.name, p.make().name.c_str(),
                &p == &NamedProfiles().front() ? " (the default)" : "");
}

void Usage(FILE* out)
{
    fprintf(out,
            "usage: pcsim [--profile NAME] PROGRAM.EXE [args...]\n"
            "  a simulated PC in this terminal, at a C:\\> prompt that runs the DOS program by its\n"
            "  name (with args, it runs with them first); type help at the prompt\n");
    PrintProfiles(out);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string profileName = NamedProfiles().front().name;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string a = argv[i];
        if (a == "--profile" && i + 1 < argc) {
            profileName = argv[++i];
        } else if (a.rfind("--profile=", 0) == 0) {
            profileName = a.substr(10);
        } else {
            bool help = a == "--help" || a == "-h";
            Usage(help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    if (profileName == "help") {
        PrintProfiles(stdout);
        return 0;
    }
    std::optional<Profile> profile = ProfileNamed(profileName);
    if (!profile) {
        fprintf(stderr, "pcsim: there is no machine named \"%s\"\n", profileName.c_str());
        PrintProfiles(stderr);
        return 2;
    }
    if (i >= argc) {
        Usage(stderr);
        return 2;
    }
    std::string program = argv[i++];
    if (!shell::FileExists(program)) {
        fprintf(stderr, "pcsim: cannot find %s\n", program.c_str());
        return 2;
    }
    // With arguments the program runs at once; without, the PC starts at the prompt.
    bool runFirst = i < argc;
    std::string tail;
    for (; i < argc; ++i)
        tail += std::string(tail.empty() ? "" : " ") + argv[i];
    // Failures are shown in the session; the library's own report to stderr would double them.
    profile->instructionBudget = 50'000'000;
    shell::MakeTerminalRaw();
    Pc pc(*profile);
    pc.ExpectFailures(true);
    printf("[the simulated PC: %s; help lists what it takes, exit switches it off]\n", profile->name.c_str());
    shell::Shell prompt(pc, *profile, program);
    if (runFirst)
        prompt.RunFirst(tail);
    else
        printf("[try lunivar (its help), lunivar t30s (dark after 30 s with no key), help, exit]\n");
    int code = prompt.Main();
    shell::RestoreTerminal();
    return code;
}
