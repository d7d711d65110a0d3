// The XMS upper-memory allocator.
#include "memory/xms.h"
#include "platform/bios.h"

namespace {

bool present;
uint8_t lastError;
FarPointer XmsEntry;
constexpr uint8_t HeldLimit = 20;

// Releases held[1..count]; the results do not matter, every block goes back.
void ReleaseAll(const uint16_t* held, uint8_t count)
{
    for (uint8_t i = 1; i <= count; ++i)
        XmsReleaseUmb(held[i]);
}

}  // namespace

void XmsStartUp()
{
    lastError = 0;
    present = XmsInstallCheck() == 0x80;
    if (present)
        XmsEntry = XmsDriverEntry();
}

bool XmsPresent() { return present; }

uint8_t XmsLastError() { return lastError; }

bool XmsAnsweredNoBlock()
{
    static_assert((SmallerUmbAvailable | 1) == NoUmbsAvailable, "B0h and B1h differ in bit 0 alone");
    return lastError == UmbNotImplemented || (lastError | 1) == NoUmbsAvailable;
}

uint16_t XmsRequestUmb(uint16_t& size)
{
    lastError = 0;
    XmsRegisters r = XmsCall(XmsEntry, 0x1000, size);
    size = r.dx;
    if (r.ax != 0)
        return r.bx;
    lastError = uint8_t(r.bx);
    return 0;
}

// The answer is not kept: XmsLastError stays the answer of the request before.
bool XmsReleaseUmb(uint16_t segment) { return XmsCall(XmsEntry, 0x1100, segment).ax != 0; }

uint16_t XmsLargestUmb()
{
    if (!present)
        return 0;
    uint16_t size = 0xFFFF;
    uint16_t segment = XmsRequestUmb(size);
    if (lastError == 0) {
        XmsReleaseUmb(segment);
        return size;
    }
    if (lastError == SmallerUmbAvailable)
        return size;
    return 0;
}

uint16_t XmsAllocBestFitUmb(uint16_t& size)
{
    if (!present)
        return 0;
    if (XmsLargestUmb() < size)
        return 0;

    // Occupy the free blocks largest first; the first one that holds the request at the
    // smallest size is the best fit, and every block before it is strictly larger.
    uint16_t held[HeldLimit + 1];
    uint8_t count = 0;
    uint8_t best = 0;
    uint16_t bestSize = 0;
    do {
        uint16_t s = XmsLargestUmb();
        if (s == 0)
            break;
        ++count;
        held[count] = XmsRequestUmb(s);
        if (lastError != 0) {
            ReleaseAll(held, uint8_t(count - 1));
            return 0;
        }
        if (s >= size && (best == 0 || s < bestSize)) {
            best = count;
            bestSize = s;
        }
    } while (count < HeldLimit);
    ReleaseAll(held, count);
    if (count == HeldLimit || best == 0)
        return 0;

    // Hold the larger blocks again, so the driver can only serve the request from a best one.
    count = 0;
    for (uint8_t i = 1; i < best; ++i) {
        ++count;
        uint16_t s = XmsLargestUmb();
        held[count] = XmsRequestUmb(s);
        if (lastError != 0) {
            ReleaseAll(held, uint8_t(count - 1));
            return 0;
        }
    }
    // With the larger blocks held, what the driver grants is the smallest it will give: more
    // than asked from a driver that hands out whole units (2 KB) or never cuts a block. Less
    // than asked is no block for the copy; it goes back rather than stay allocated for nobody.
    uint16_t granted = size;
    uint16_t segment = XmsRequestUmb(granted);
    if (segment && granted < size) {
        XmsReleaseUmb(segment);
        segment = 0;
    }
    ReleaseAll(held, count);
    if (segment)
        size = granted;
    return segment;
}
