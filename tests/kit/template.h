// The resident template as the executable carries it, the settings the parser writes into it,
// the images a copy must hold, and the byte writers that build them.
#pragma once

#include "pcsim/pc.h"
#include "resident/image.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lunivar {

// The three fields that the argument parser writes into the template, as a test expects them
// or reads them back from an image in memory.
struct Settings {
    uint16_t timeoutTicks = 1092;
    uint16_t hotkeyMask = 0x00FF;
    uint8_t noBeep = 0;
    bool operator==(const Settings& o) const
    {
        return hotkeyMask == o.hotkeyMask && timeoutTicks == o.timeoutTicks && noBeep == o.noBeep;
    }
};

std::ostream& operator<<(std::ostream& os, const Settings& f);

Settings ReadSettings(const pcsim::Pc& pc, uint16_t imageSegment);

// The program's own template sits at offset 0 of its segment, PSP + 10h. A run that installed
// has copied it (a low install overwrites the template's head on the way), so the fields are
// read where vector 09h now points: the live copy.
Settings SettingsAfterRun(const pcsim::Pc& pc, const pcsim::RunResult& r, const pcsim::FarPtr& keyboardBefore);

// The linked program's symbols, from the build's nm listing: "00000063 T TimerHandler".
struct Symbol {
    uint32_t address;
    char type;
    std::string name;
};

std::vector<Symbol> AssembledSymbols();

// The function of the linked module that holds `offset`.
std::string FunctionAt(uint16_t offset);

std::vector<uint8_t> FileBytes(const std::string& path);

// The load module of LUNIVAR.EXE: the bytes behind the MZ header, whose size in paragraphs
// is the word at offset 8. The image is its first part.
std::vector<uint8_t> LoadModule(const std::string& exe = LUNIVAR_EXE);

// The template as the executable carries it: what the program copies, its first ImageSize bytes.
std::vector<uint8_t> Template();

uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t offset);
void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t v);

// A far pointer as a vector slot holds it: offset word, then segment word.
void PutVector(std::vector<uint8_t>& bytes, size_t offset, pcsim::FarPtr v);
pcsim::FarPtr VectorIn(const std::vector<uint8_t>& image, uint16_t slot);

// The template with these settings in its fields.
std::vector<uint8_t> TemplateWith(const Settings& s);

// The image as a fresh copy must hold it: the template with the parsed settings and the three
// vectors (09h, 1Ch, 74h) that were in force when it was installed; every runtime field at its
// default.
std::vector<uint8_t> ExpectedImage(const Settings& s, pcsim::FarPtr keyboard, pcsim::FarPtr timer, pcsim::FarPtr mouse);

// The five bytes of a direct far jump to `to`.
std::vector<uint8_t> FarJump(pcsim::FarPtr to);

}  // namespace lunivar
