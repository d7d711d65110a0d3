// The PC's memory: the backing store, the record of pages written from C++, and the upper area's map.
#include "pcsim/memory.h"

#include "pcsim/pc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pcsim {

Memory::Memory()
{
    bytes_ = static_cast<uint8_t*>(aligned_alloc(4096, MemorySize));
    memset(bytes_, 0, MemorySize);
}

Memory::~Memory() { free(bytes_); }

void Memory::W8(uint32_t a, uint8_t v) { WriteBytes(a % MemorySize, &v, 1); }

void Memory::W16(uint32_t a, uint16_t v)
{
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    WriteBytes(a, b, 2);
}

void Memory::WriteBytes(uint32_t a, const void* data, size_t n)
{
    if (n == 0)
        return;
    auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n;) {
        uint32_t at = uint32_t((a + i) % MemorySize);
        size_t run = std::min<size_t>(n - i, MemorySize - at);
        memcpy(bytes_ + at, p + i, run);
        for (uint32_t page = at >> 12; page <= (at + run - 1) >> 12; ++page)
            dirtyPages_[page] = true;
        i += run;
    }
}

// A program loaded where another one ran must not run the other's translated code.
void Memory::DropStaleCode(uc_engine* uc)
{
    for (uint32_t page = 0; page < dirtyPages_.size(); ++page) {
        if (!dirtyPages_[page])
            continue;
        uint32_t end = page;
        while (end < dirtyPages_.size() && dirtyPages_[end]) {
            dirtyPages_[end] = false;
            ++end;
        }
        uc_ctl_remove_cache(uc, uint64_t(page) << 12, uint64_t(end) << 12);
        page = end;
    }
}

// Upper memory that is not RAM reads FFh; the VGA BIOS sits at C000h. Only the blocks that
// the profile's upper-memory managers hand out (and their control blocks) are RAM.
void Memory::MapUpperArea(const Profile& profile)
{
    std::vector<uint8_t> area(0xF0000 - 0xA0000, 0xFF);
    auto ram = [&](uint32_t segment, uint32_t paragraphs) {
        for (uint32_t a = segment << 4; a < (segment + paragraphs) << 4 && a < 0xF0000; ++a)
            if (a >= 0xA0000)
                area[a - 0xA0000] = 0;
    };
    ram(0xB800, 0x800);
    uint32_t lcg = 0x1234567;
    for (uint32_t a = 0xC0000; a < 0xC8000; ++a) {
        lcg = lcg * 1103515245u + 12345u;
        uint8_t b = uint8_t(lcg >> 16);
        // No byte that could pass for a control block signature starts a paragraph.
        if ((a & 15) == 0 && (b == 'M' || b == 'Z'))
            b = 0x90;
        area[a - 0xA0000] = b;
    }
    const uint8_t vgaRomHead[] = {0x55, 0xAA, 0x40, 0xE9, 0x00, 0x01};
    std::copy(vgaRomHead, vgaRomHead + sizeof vgaRomHead, area.begin() + (0xC0000 - 0xA0000));
    if (profile.dosUmb)
        for (const UmbBlock& b : profile.dosUpperFree)
            ram(b.segment - 1u, b.paragraphs + 1u);
    for (const UmbBlock& b : profile.xms.freeUmbs)
        ram(b.segment, b.paragraphs);
    std::vector<uint8_t> video(bytes_ + 0xB8000, bytes_ + 0xC0000);
    WriteBytes(0xA0000, area.data(), area.size());
    WriteBytes(0xB8000, video.data(), video.size());
}

}  // namespace pcsim
