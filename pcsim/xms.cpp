// The multiplex interrupt (Windows and XMS installation checks) and the XMS driver's upper
// memory functions, in the variants of real drivers and of DOSBox.
#include "pcsim/machine.h"

#include <algorithm>
#include <cstdio>

namespace pcsim {

namespace {

constexpr uint8_t XmsNotImplemented = 0x80;
constexpr uint8_t XmsSmallerAvailable = 0xB0;
constexpr uint8_t XmsNoUmbs = 0xB1;
constexpr uint8_t XmsBadSegment = 0xB2;

}  // namespace

void Machine::SetupXms()
{
    xmsFree = profile.xms.freeUmbs;
    std::sort(xmsFree.begin(), xmsFree.end(),
              [](const UmbBlock& a, const UmbBlock& b) { return a.segment < b.segment; });
}

void Machine::MultiplexService(Regs& r)
{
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
            r.es = RomSegment;
            r.bx = rom[RomXmsEntry];
        }
        break;
    default: break;  // nobody answers: AX comes back as it went in
    }
}

void Machine::XmsDriver(Regs& r)
{
    const XmsConfig& cfg = profile.xms;
    uint8_t fn = r.ah();
    uint16_t dxIn = r.dx;
    if (fn != 0x10 && fn != 0x11) {
        switch (fn) {
        case 0x00:
            r.ax = 0x0300;
            r.bx = 0x0350;
            r.dx = 1;
            break;
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
            r.ax = 1;
            r.setBl(0);
            break;
        case 0x08:
            r.ax = 15360;
            r.dx = 15360;
            r.setBl(0);
            break;
        default:
            r.ax = 0;
            r.setBl(XmsNotImplemented);
            break;
        }
        xmsCalls.push_back(XmsCall{fn, dxIn, r.ax, r.bx, r.dx});
        return;
    }
    XmsCall call{fn, r.dx, 0, 0, 0};
    int index = xmsUmbCalls++;
    auto failWith = [&](uint8_t code, uint16_t dx) {
        r.ax = 0;
        r.setBl(code);
        r.dx = dx;
    };
    auto largestFree = [&] {
        uint16_t l = 0;
        for (const UmbBlock& b : xmsFree)
            l = std::max(l, b.paragraphs);
        return l;
    };
    auto failCall = cfg.failCall.find(index);
    if (cfg.umbNotImplemented) {
        r.ax = 0;
        r.setBl(XmsNotImplemented);
    } else if (failCall != cfg.failCall.end()) {
        uint8_t code = failCall->second;
        failWith(code, code == XmsSmallerAvailable ? largestFree() : 0);
    } else if (cfg.dosBlocks && fn == 0x10) {
        // DOSBox: an ordinary DOS block from the upper arena, owned by the calling program.
        if (!dos.memory.linkMcb) {
            failWith(XmsNoUmbs, 0);
        } else {
            bool wasLinked = dos.memory.linked;
            uint8_t oldStrategy = dos.memory.strategy;
            if (!wasLinked)
                dos.memory.SetLink(true);
            uint16_t largest = 0;
            uint16_t seg = dos.memory.Allocate(r.dx, 0x40, dos.process.currentPsp, largest);
            if (seg) {
                r.ax = 1;
                r.bx = seg;
                AddGranted(seg, r.dx);
            } else {
                failWith(largest ? XmsSmallerAvailable : XmsNoUmbs, largest);
            }
            if (dos.memory.linked != wasLinked)
                dos.memory.SetLink(wasLinked);
            dos.memory.strategy = oldStrategy;
        }
    } else if (cfg.dosBlocks) {
        if (dos.memory.linkMcb && dos.memory.FreeBlock(r.dx)) {
            r.ax = 1;
            DropGranted(r.dx);
        } else {
            failWith(XmsNoUmbs, r.dx);
        }
    } else if (fn == 0x10) {
        uint32_t want = r.dx;
        if (cfg.granuleParagraphs)
            want = (want + cfg.granuleParagraphs - 1) / cfg.granuleParagraphs * cfg.granuleParagraphs;
        auto it = std::find_if(xmsFree.begin(), xmsFree.end(),
                               [&](const UmbBlock& b) { return r.dx && b.paragraphs >= r.dx; });
        if (it == xmsFree.end()) {
            if (xmsFree.empty())
                failWith(XmsNoUmbs, 0);
            else
                failWith(XmsSmallerAvailable, largestFree());
        } else {
            want = std::min<uint32_t>(want, it->paragraphs);
            uint32_t remain = it->paragraphs - want;
            bool cut = cfg.splitLarger && remain > 0 && remain >= cfg.granuleParagraphs &&
                       (!cfg.maxEntries || xmsFree.size() + xmsUsed.size() < cfg.maxEntries);
            uint16_t size = cut ? uint16_t(want) : it->paragraphs;
            UmbBlock got{it->segment, size};
            if (size == it->paragraphs) {
                xmsFree.erase(it);
            } else {
                it->segment = uint16_t(it->segment + size);
                it->paragraphs = uint16_t(it->paragraphs - size);
            }
            xmsUsed.push_back(got);
            AddGranted(got.segment, got.paragraphs);
            ++chainGeneration;
            r.ax = 1;
            r.bx = got.segment;
            r.dx = got.paragraphs;
        }
    } else {
        auto it = std::find_if(xmsUsed.begin(), xmsUsed.end(),
                               [&](const UmbBlock& b) { return b.segment == r.dx; });
        if (it == xmsUsed.end()) {
            failWith(XmsBadSegment, r.dx);
        } else {
            UmbBlock back = *it;
            xmsUsed.erase(it);
            DropGranted(back.segment);
            xmsFree.push_back(back);
            std::sort(xmsFree.begin(), xmsFree.end(),
                      [](const UmbBlock& a, const UmbBlock& b) { return a.segment < b.segment; });
            // Neighbours that were one block before a split become one block again.
            for (size_t i = 0; cfg.mergeReleased && i + 1 < xmsFree.size();) {
                if (uint32_t(xmsFree[i].segment) + xmsFree[i].paragraphs == xmsFree[i + 1].segment) {
                    xmsFree[i].paragraphs = uint16_t(xmsFree[i].paragraphs + xmsFree[i + 1].paragraphs);
                    xmsFree.erase(xmsFree.begin() + long(i) + 1);
                } else {
                    ++i;
                }
            }
            ++chainGeneration;
            r.ax = 1;
        }
    }
    call.ax = r.ax;
    call.bx = r.bx;
    call.dxOut = r.dx;
    xmsCalls.push_back(call);
}

}  // namespace pcsim
