// The multiplex interrupt (Windows and XMS installation checks) and the XMS driver's upper
// memory functions, in the variants of real drivers and of DOSBox.
#include "pcsim/xms.h"

#include "pcsim/machine.h"

#include <algorithm>

namespace pcsim {

namespace {

// Answers the multiplex interrupt and the driver's far calls by rewriting the caller's registers.
// Driver passes functions other than 10h and 11h to OtherFunction; those two go through the
// configured failures first, then either to DOS memory blocks or to the lists freeUmbs and
// usedUmbs. A request moves a block, whole or cut, from the free list to the used one and a
// release moves it back, with the guard told of both. Setup has to run before the first request,
// because it fills the free list from the profile. Each driver call ends as an entry in calls.
constexpr uint8_t XmsNotImplemented = 0x80;
constexpr uint8_t XmsSmallerAvailable = 0xB0;
constexpr uint8_t XmsNoUmbs = 0xB1;
constexpr uint8_t XmsBadSegment = 0xB2;

// DX is overwritten as well, so a caller that wants it kept passes r.dx back in.
void FailWith(Regs& r, uint8_t code, uint16_t dx)
{
    r.ax = 0;
    r.setBl(code);
    r.dx = dx;
}

void SortBySegment(std::vector<UmbBlock>& blocks)
{
    std::sort(blocks.begin(), blocks.end(),
              [](const UmbBlock& a, const UmbBlock& b) { return a.segment < b.segment; });
}

}  // namespace

// Requests cut and erase blocks, so they work on a copy and the profile stays as configured. The
// order by segment makes RequestUmb take the lowest block that fits and lets ReleaseUmb look for
// neighbours side by side.
void Xms::Setup()
{
    freeUmbs = m.profile.xms.freeUmbs;
    SortBySegment(freeUmbs);
}

// A check that finds nothing leaves the registers untouched, and the unchanged AX tells the caller
// that Windows or the driver is absent.
void Xms::Multiplex(Regs& r)
{
    const Profile& profile = m.profile;
    switch (r.ax) {
    case 0x1600:
        if (profile.windows == Windows::Enhanced)
            r.ax = 0x0A03;  // Windows 3.10 in enhanced mode
        break;
    case 0x4680:
        if (profile.windows == Windows::Standard)
            r.ax = 0x0000;
        break;
    case 0x4300:
        if (profile.xms.present)
            r.setAl(0x80);
        break;
    case 0x4310:
        if (profile.xms.present) {
            // ES:BX is the far address the program calls from then on for the driver's functions.
            r.es = RomSegment;
            r.bx = m.rom[RomXmsEntry];
        }
        break;
    default: break;  // nobody answers: AX comes back as it went in
    }
}

void Xms::Driver(Regs& r)
{
    const XmsConfig& cfg = m.profile.xms;
    uint8_t fn = r.ah();
    if (fn != 0x10 && fn != 0x11) {
        OtherFunction(r);
        return;
    }
    // Function and DX are noted before the handlers overwrite the registers; the results are added
    // after them.
    XmsCall call{fn, r.dx, 0, 0, 0};
    // Failed calls count too, and the count starts at 0: an entry for 2 in failCall hits the third
    // 10h or 11h call.
    int index = umbCalls++;
    auto failCall = cfg.failCall.find(index);
    if (cfg.umbNotImplemented) {
        r.ax = 0;
        r.setBl(XmsNotImplemented);
    } else if (failCall != cfg.failCall.end()) {
        uint8_t code = failCall->second;
        // Only the "smaller block available" code carries a size in DX; other forced failures give
        // 0.
        FailWith(r, code, code == XmsSmallerAvailable ? LargestFree() : 0);
    } else if (cfg.dosBlocks) {
        DosBlockUmb(fn, r);
    } else if (fn == 0x10) {
        RequestUmb(r);
    } else {
        ReleaseUmb(r);
    }
    call.ax = r.ax;
    call.bx = r.bx;
    call.dxOut = r.dx;
    calls.push_back(call);
}

void Xms::OtherFunction(Regs& r)
{
    uint8_t fn = r.ah();
    uint16_t dxIn = r.dx;
    switch (fn) {
    case 0x00:
        r.ax = 0x0300;
        r.bx = 0x0350;
        r.dx = 1;
        break;
    case 0x03:
    // These functions report success and change nothing in the machine.
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
        r.ax = 1;
        r.setBl(0);
        break;
    case 0x08:
        // In kilobytes: 15360 / 1024 = 15 MB, both as the largest block and as the total.
        r.ax = 15360;
        r.dx = 15360;
        r.setBl(0);
        break;
    default:
        r.ax = 0;
        r.setBl(XmsNotImplemented);
        break;
    }
    calls.push_back(XmsCall{fn, dxIn, r.ax, r.bx, r.dx});
}

uint16_t Xms::LargestFree() const
{
    uint16_t l = 0;
    for (const UmbBlock& b : freeUmbs)
        l = std::max(l, b.paragraphs);
    return l;
}

// DOSBox: an ordinary DOS block from the upper arena, owned by the calling program.
void Xms::DosBlockUmb(uint8_t fn, Regs& r)
{
    DosMemory& memory = m.dos.memory;
    if (fn == 0x11) {
        // Without an upper arena a release fails just like one of an unknown block, with B1h here
        // and not the B2h of ReleaseUmb.
        if (memory.linkMcb && memory.FreeBlock(r.dx)) {
            r.ax = 1;
            m.guard.Revoke(r.dx);
        } else {
            FailWith(r, XmsNoUmbs, r.dx);
        }
        return;
    }
    if (!memory.linkMcb) {
        FailWith(r, XmsNoUmbs, 0);
        return;
    }
    // Link state and strategy are put back after success and failure alike, so the program finds
    // DOS memory set up as it left it.
    bool wasLinked = memory.linked;
    uint8_t oldStrategy = memory.strategy;
    if (!wasLinked)
        memory.SetLink(true);
    uint16_t largest = 0;
    uint16_t seg = memory.Allocate(r.dx, 0x40, m.dos.process.currentPsp, largest);
    if (seg) {
        r.ax = 1;
        r.bx = seg;
        m.guard.Grant(seg, r.dx);
    } else {
        FailWith(r, largest ? XmsSmallerAvailable : XmsNoUmbs, largest);
    }
    if (memory.linked != wasLinked)
        memory.SetLink(wasLinked);
    memory.strategy = oldStrategy;
}

void Xms::RequestUmb(Regs& r)
{
    const XmsConfig& cfg = m.profile.xms;
    uint32_t want = r.dx;
    // Rounds up to whole granules: 21h paragraphs with a granule of 10h become 30h. The sum is 32
    // bits wide because rounding FFFFh up would wrap in 16.
    if (cfg.granuleParagraphs)
        want = (want + cfg.granuleParagraphs - 1) / cfg.granuleParagraphs * cfg.granuleParagraphs;
    // The size asked for is compared, not the rounded one, so a block of 28h still serves a
    // request for 21h. A request for 0 matches no block and so returns the largest free size, if
    // there is one.
    auto it = std::find_if(freeUmbs.begin(), freeUmbs.end(),
                           [&](const UmbBlock& b) { return r.dx && b.paragraphs >= r.dx; });
    if (it == freeUmbs.end()) {
        if (freeUmbs.empty())
            FailWith(r, XmsNoUmbs, 0);
        else
            FailWith(r, XmsSmallerAvailable, LargestFree());
        return;
    }
    // In that case the rounded 30h is more than the block has, and the whole 28h is given.
    want = std::min<uint32_t>(want, it->paragraphs);
    uint32_t remain = it->paragraphs - want;
    // A cut leaves one more entry in the two lists together, so a full table hands out the whole
    // block instead; maxEntries 0 means no limit. A rest smaller than a granule is not split off
    // either.
    bool cut = cfg.splitLarger && remain > 0 && remain >= cfg.granuleParagraphs &&
               (!cfg.maxEntries || freeUmbs.size() + usedUmbs.size() < cfg.maxEntries);
    uint16_t size = cut ? uint16_t(want) : it->paragraphs;
    UmbBlock got{it->segment, size};
    if (size == it->paragraphs) {
        freeUmbs.erase(it);
    } else {
        // The front is given away and the rest keeps its place, so the list stays sorted: 100h
        // paragraphs at C800h less 30h leave D0h at C830h.
        it->segment = uint16_t(it->segment + size);
        it->paragraphs = uint16_t(it->paragraphs - size);
    }
    usedUmbs.push_back(got);
    m.guard.Grant(got.segment, got.paragraphs);
    m.guard.OwnersChanged();
    r.ax = 1;
    r.bx = got.segment;
    // The caller learns the real size, which can be more than it asked for.
    r.dx = got.paragraphs;
}

void Xms::ReleaseUmb(Regs& r)
{
    auto it = std::find_if(usedUmbs.begin(), usedUmbs.end(),
                           [&](const UmbBlock& b) { return b.segment == r.dx; });
    if (it == usedUmbs.end()) {
        FailWith(r, XmsBadSegment, r.dx);
        return;
    }
    // Copied first, because erasing makes the iterator invalid.
    UmbBlock back = *it;
    usedUmbs.erase(it);
    m.guard.Revoke(back.segment);
    freeUmbs.push_back(back);
    SortBySegment(freeUmbs);
    // Neighbours that were one block before a split become one block again.
    for (size_t i = 0; m.profile.xms.mergeReleased && i + 1 < freeUmbs.size();) {
        // After a merge the index stays, so the grown block is compared with its next neighbour
        // too and a row of three becomes one.
        if (uint32_t(freeUmbs[i].segment) + freeUmbs[i].paragraphs == freeUmbs[i + 1].segment) {
            freeUmbs[i].paragraphs = uint16_t(freeUmbs[i].paragraphs + freeUmbs[i + 1].paragraphs);
            freeUmbs.erase(freeUmbs.begin() + long(i) + 1);
        } else {
            ++i;
        }
    }
    m.guard.OwnersChanged();
    r.ax = 1;
}

}  // namespace pcsim
