// The resident template as the executable carries it, the settings the parser writes into it,
// the images a copy must hold, and the byte writers that build them.
#include "kit/template.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace lunivar {

using pcsim::FarPtr;

std::ostream& operator<<(std::ostream& os, const Settings& f)
{
    // The longest text, with FFFFh, 65535 and 255, takes 51 bytes with its terminator, so 64 hold
    // every value of the three fields.
    char text[64];
    std::snprintf(text, sizeof text, "{HotkeyMask %04Xh, TimeoutTicks %u, NoBeep %u}", f.hotkeyMask,
                  f.timeoutTicks, f.noBeep);
    return os << text;
}

Settings ReadSettings(const pcsim::Pc& pc, uint16_t imageSegment)
{
    Settings f;
    f.hotkeyMask = pc.PeekWord(imageSegment, Image::HotkeyMask);
    f.timeoutTicks = pc.PeekWord(imageSegment, Image::TimeoutTicks);
    f.noBeep = pc.PeekByte(imageSegment, Image::NoBeep);
    return f;
}

Settings SettingsAfterRun(const pcsim::Pc& pc, const pcsim::RunResult& r, const FarPtr& keyboardBefore)
{
    // A changed vector 09h is the sign that the run installed a copy. A run that leaves it alone,
    // such as one that only alters settings, is judged by the template in its own segment.
    FarPtr keyboard = pc.Vector(0x09);
    if (!(keyboard == keyboardBefore))
        return ReadSettings(pc, keyboard.segment);
    return ReadSettings(pc, uint16_t(r.psp + 0x10));
}

std::vector<Symbol> AssembledSymbols()
{
    std::vector<Symbol> symbols;
    std::ifstream in(LUNIVAR_SYMBOLS);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line without all three fields is skipped; nm lists an undefined symbol without an
        // address, so such a line yields only two.
        if (fields >> address >> type >> name)
            symbols.push_back(Symbol{uint32_t(std::stoul(address, nullptr, 16)), type[0], name});
    }
    return symbols;
}

// Takes the code symbol with the highest address not above `offset`: with symbols at 0063h and
// 0100h, offset 0080h gives the one at 0063h. Of several at one address the last listed wins, and
// an offset below all of them gives an empty string.
std::string FunctionAt(uint16_t offset)
{
    std::string best;
    uint32_t bestAddress = 0;
    for (const Symbol& s : AssembledSymbols())
        if ((s.type == 'T' || s.type == 't') && s.address <= offset && s.address >= bestAddress) {
            bestAddress = s.address;
            best = s.name;
        }
    return best;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The size check comes first, so that bytes 0, 1, 8 and 9 exist when they are read. A file that
// could not be opened arrives here empty and is refused by the same check.
std::vector<uint8_t> LoadModule(const std::string& exe)
{
    std::vector<uint8_t> file = FileBytes(exe);
    if (file.size() < 0x20 || file[0] != 'M' || file[1] != 'Z')
        throw std::runtime_error("not an MZ executable: " + exe);
    // The header size counts paragraphs of 16 bytes, low byte first: 02h 00h means 32 bytes.
    size_t header = size_t(file[8] | file[9] << 8) * 16;
    // Template() relies on this check when it cuts ImageSize bytes off the front.
    if (file.size() < header + ImageSize)
        throw std::runtime_error("load module shorter than the image: " + exe);
    return std::vector<uint8_t>(file.begin() + long(header), file.end());
}

std::vector<uint8_t> Template()
{
    std::vector<uint8_t> module = LoadModule();
    return std::vector<uint8_t>(module.begin(), module.begin() + ImageSize);
}

uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Low byte first: 34h 12h reads as 1234h. at() throws when either byte lies outside the
    // vector.
    return uint16_t(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t v)
{
    bytes.at(offset) = uint8_t(v);
    bytes.at(offset + 1) = uint8_t(v >> 8);
}

void PutVector(std::vector<uint8_t>& bytes, size_t offset, FarPtr v)
{
    PutWord(bytes, offset, v.offset);
    PutWord(bytes, offset + 2, v.segment);
}

FarPtr VectorIn(const std::vector<uint8_t>& image, uint16_t slot)
{
    // FarPtr takes the segment first, while the slot holds the offset first, hence the swapped
    // reads.
    return FarPtr{WordAt(image, slot + 2), WordAt(image, slot)};
}

std::vector<uint8_t> TemplateWith(const Settings& s)
{
    std::vector<uint8_t> image = Template();
    PutWord(image, Image::TimeoutTicks, s.timeoutTicks);
    PutWord(image, Image::HotkeyMask, s.hotkeyMask);
    image[Image::NoBeep] = s.noBeep;
    return image;
}

std::vector<uint8_t> ExpectedImage(const Settings& s, FarPtr keyboard, FarPtr timer, FarPtr mouse)
{
    std::vector<uint8_t> image = TemplateWith(s);
    PutVector(image, Image::OldKeyboardVector, keyboard);
    PutVector(image, Image::OldTimerVector, timer);
    PutVector(image, Image::OldMouseVector, mouse);
    return image;
}

std::vector<uint8_t> FarJump(FarPtr to)
{
    // EAh is the opcode, and the offset goes before the segment: D000:0063 becomes EA 63 00 00 D0.
    return {0xEA, uint8_t(to.offset), uint8_t(to.offset >> 8), uint8_t(to.segment), uint8_t(to.segment >> 8)};
}

}  // namespace lunivar
