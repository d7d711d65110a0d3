// Program loading and termination in the simulated DOS: the environment, the PSP and the image
// of a program, and the way back to its parent.
#pragma once

#include "pcsim/dos_layout.h"

#include <cstdint>
#include <string>

namespace pcsim {

struct Machine;
struct ProgramFile;
struct Regs;

struct DosProcess {
    explicit DosProcess(Machine& machine) : m(machine) {}

    void Setup();   // the shell's environment and PSP
    // Loads the program into memory and sets the CPU at its entry; false with what the shell says.
    bool Load(const std::string& path, const std::string& name, const std::string& tail, std::string& error);
    // Ends the running program (keepParagraphs >= 0: resident, its PSP block cut to that size);
    // `type` is what 4Dh reports: 0 normal, 1 Ctrl-C.
    void Terminate(uint8_t code, int keepParagraphs, int type = 0);
    void ForceTerminate();          // after a failed run: the program goes, nothing is reported

    uint16_t currentPsp = ShellPspSegment;
    uint16_t lastReturnCode = 0;    // for 4Dh: the termination type and the exit code

private:
    std::string Environment(const std::string& name) const;
    void WritePsp(uint16_t psp, uint16_t environment, uint16_t top, const std::string& tail);
    Regs PlaceImage(const ProgramFile& file, uint16_t psp, uint16_t paragraphs);
    void StartAt(const Regs& entry, uint16_t psp);
    void RestoreVectors(uint16_t psp);
    void FreeBlocksOf(uint16_t psp);

    Machine& m;
};

}  // namespace pcsim
