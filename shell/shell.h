// The shell of make run: a C:\> prompt on the simulated PC that runs LUNIVAR.EXE again, other
// DOS programs from the host's files, and mem.
#pragma once

#include "pcsim/pc.h"
#include "shell/input.h"
#include "shell/session.h"

#include <string>

namespace shell {

bool FileExists(const std::string& path);

class Shell {
public:
    // `program` is what the prompt runs by its name (lunivar for LUNIVAR.EXE).
    Shell(pcsim::Pc& pc, const pcsim::Profile& profile, std::string program);

    // Runs the program with `tail` before the prompt's first command, as make run ARGS=... does.
    void RunFirst(const std::string& tail) { Run(program_, tail, false); }

    // Reads commands at the prompt until exit, Ctrl-D or the end of the input.
    int Main();

private:
    void Help();
    void Run(const std::string& path, const std::string& tail, bool fromPrompt);
    bool FeedWait();
    bool BufferHasRoom() const;
    bool ReadLine(std::string& line);

    pcsim::Pc& pc_;
    const pcsim::Profile& profile_;
    Session session_;
    Input input_;
    std::string program_;
    std::string name_;
    bool off_ = false;
};

}  // namespace shell
