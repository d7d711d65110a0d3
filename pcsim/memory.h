// The PC's memory as C++ reaches it: the first megabyte and the high memory area, and which pages
// C++ wrote since the CPU last ran.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace pcsim {

struct Profile;

constexpr uint32_t MemorySize = 0x110000;      // 1 MB and the high memory area

inline uint32_t Lin(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }

struct Range {
    uint32_t begin = 0, end = 0;  // linear, end exclusive
    bool Contains(uint32_t a) const { return a >= begin && a < end; }
};

// Accesses go straight to the backing store that the CPU maps, and C++ writes are never guarded.
class Memory {
public:
    Memory();
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    uint8_t* Data() { return bytes_; }
    uint8_t R8(uint32_t a) const { return bytes_[a % MemorySize]; }
    uint16_t R16(uint32_t a) const { return uint16_t(R8(a) | (R8(a + 1) << 8)); }
    void W8(uint32_t a, uint8_t v);
    void W16(uint32_t a, uint16_t v);
    void WriteBytes(uint32_t a, const void* data, size_t n);
    // Unicorn keeps translated code of memory that C++ wrote behind its back; this drops it.
    void DropStaleCode(uc_engine* uc);
    // What upper memory holds at power-on: RAM only where the profile's managers put blocks.
    void MapUpperArea(const Profile& profile);

private:
    uint8_t* bytes_ = nullptr;
    std::array<bool, (MemorySize >> 12)> dirtyPages_{};
};

}  // namespace pcsim
