// The memory manager of the simulated DOS: walking, allocating from, resizing and freeing in
// the chain of memory control blocks, and the link to the upper arena.
#include "pcsim/dos_memory.h"

#include "pcsim/machine.h"

#include <algorithm>

namespace pcsim {

// Keeps DOS memory as control blocks inside simulated RAM and rereads them on each call, so a
// program that alters a block alters what the next walk finds. Setup lays out the chain and has to
// come before the other calls, which start at its first block and depend on linkMcb. Allocation
// merges free neighbours, walks again, picks a block and splits it; freeing only clears the owner
// and leaves merging for later. Whether walks from the bottom run on into the upper arena depends
// on a signature in RAM, which SetLink changes together with the linked flag.
void DosMemory::Setup()
{
    const Profile& profile = m.profile;
    // A kilobyte is 64 paragraphs, so 640 KB gives 640 * 64 = A000h, which is also the ceiling. A
    // nonzero arenaKb takes precedence over memoryKb.
    uint32_t top = uint32_t(profile.arenaKb ? profile.arenaKb : profile.memoryKb) * 64;
    memoryTop = uint16_t(std::min<uint32_t>(top, 0xA000));
    // The link block's header takes the last low paragraph: with memoryTop at A000h it sits at
    // 9FFFh, and the low arena must end there instead.
    linkMcb = profile.dosUmb ? uint16_t(memoryTop - 1) : 0;
    uint16_t lowEnd = linkMcb ? linkMcb : memoryTop;
    bool names = profile.dosMajor >= 4;

    // Programs find the chain through the word just below the list of lists, so it has to name the
    // first control block.
    m.mem.W16(Lin(DosDataSegment, ListOfListsOffset - 2), FirstMcbSegment);

    WriteBlock(FirstMcbSegment, 'M', DosOwner, 0x00FF);
    SetMcbName(FirstMcbSegment, names ? "SD" : "");

    uint16_t shellMcb = ShellPspSegment - 1;
    WriteBlock(shellMcb, 'M', ShellPspSegment, ShellBlockParagraphs);
    SetMcbName(shellMcb, names ? "COMMAND" : "");
    uint16_t shellEnvMcb = ShellEnvironmentSegment - 1;
    WriteBlock(shellEnvMcb, 'M', ShellPspSegment, ShellEnvironmentParagraphs);
    SetMcbName(shellEnvMcb, "");

    // The headers must meet exactly: 0100h + FFh + 1 = 0200h, then 0300h, then 0311h here. With
    // lowEnd at 9FFFh the free block gets 9CEDh paragraphs and its successor is the link block,
    // which SetLink relies on.
    uint16_t freeMcb = uint16_t(ShellEnvironmentSegment + ShellEnvironmentParagraphs);
    WriteBlock(freeMcb, 'Z', 0, uint16_t(lowEnd - freeMcb - 1));
    SetMcbName(freeMcb, "");

    if (linkMcb) {
        std::vector<UmbBlock> upper = profile.dosUpperFree;
        // The link block's size and the fillers between upper blocks are computed from
        // neighbouring addresses, so the blocks must be in ascending order.
        std::sort(upper.begin(), upper.end(),
                  [](const UmbBlock& a, const UmbBlock& b) { return a.segment < b.segment; });
        uint16_t firstUpper = upper.empty() ? 0xC800 : uint16_t(upper[0].segment - 1);
        // The link block is owned by DOS and spans everything up to the first upper header, so
        // video memory and ROM are never handed out. From 9FFFh to C800h that is 2800h paragraphs.
        WriteBlock(linkMcb, upper.empty() ? 'Z' : 'M', DosOwner, uint16_t(firstUpper - linkMcb - 1));
        SetMcbName(linkMcb, "SC");
        for (size_t i = 0; i < upper.size(); ++i) {
            uint16_t mcb = uint16_t(upper[i].segment - 1);
            bool last = i + 1 == upper.size();
            WriteBlock(mcb, last ? 'Z' : 'M', 0, upper[i].paragraphs);
            SetMcbName(mcb, "");
            if (last)
                break;
            uint32_t gap = uint32_t(upper[i].segment) + upper[i].paragraphs;
            uint32_t nextMcb = uint32_t(upper[i + 1].segment) - 1;
            // When the next header lies exactly at the end of this block, the two already join and
            // no filler is needed. An end at DFFFh and a next header at E7FFh give a filler of
            // 7FFh paragraphs.
            if (nextMcb > gap) {
                // Adapter ROM or RAM that the upper-memory driver left out: a system block.
                WriteBlock(uint16_t(gap), 'M', DosOwner, uint16_t(nextMcb - gap - 1));
                SetMcbName(uint16_t(gap), "SC");
            } else if (nextMcb < gap) {
                m.Note("upper-memory blocks of the profile overlap at " + Hex(upper[i + 1].segment, 4));
            }
        }
        // The low chain was written with "Z" at its end, so it starts out unlinked; SetLink can
        // find the block to patch only now that the low blocks exist.
        linked = false;
        if (profile.umbLinked)
            SetLink(true);
    }
    strategy = uint8_t(profile.allocStrategy);
}

Block DosMemory::ReadBlock(uint16_t mcb) const
{
    uint32_t a = Lin(mcb, 0);
    return Block{mcb, char(m.mem.R8(a + Mcb::Signature)), m.mem.R16(a + Mcb::Owner), m.mem.R16(a + Mcb::Size)};
}

// Writes just the five bytes of signature, owner and size, so a name already in the header
// survives. The counter rises even when the values stay the same.
void DosMemory::WriteBlock(uint16_t mcb, char sig, uint16_t owner, uint16_t size)
{
    uint32_t a = Lin(mcb, 0);
    uint8_t b[5] = {uint8_t(sig), uint8_t(owner), uint8_t(owner >> 8), uint8_t(size), uint8_t(size >> 8)};
    m.mem.WriteBytes(a, b, 5);
    ++writes;
}

void DosMemory::SetMcbName(uint16_t mcb, const std::string& name)
{
    uint8_t b[8] = {};
    // A name of eight characters fills the field without a terminating zero, and a longer one is
    // cut.
    for (size_t i = 0; i < 8 && i < name.size(); ++i)
        b[i] = uint8_t(name[i]);
    m.mem.WriteBytes(Lin(mcb, Mcb::Name), b, 8);
}

// Follows a chain from `start` to its "Z" block; a bad signature or a link past the first
// megabyte ends the walk without that block.
std::vector<Block> DosMemory::Walk(uint16_t start) const
{
    std::vector<Block> out;
    uint32_t at = start;
    for (int guard = 0; guard < 4096 && at <= 0xFFFF; ++guard) {
        Block b = ReadBlock(uint16_t(at));
        if (b.signature != 'M' && b.signature != 'Z')
            break;
        out.push_back(b);
        if (b.signature == 'Z')
            break;
        at = b.next();
    }
    return out;
}

std::vector<Block> DosMemory::LowPart() const
{
    std::vector<Block> out;
    for (const Block& b : Walk(FirstMcbSegment)) {
        // Once linked, the walk runs on into the upper arena, so it is cut at the link block.
        if (linkMcb && b.mcb >= linkMcb)
            break;
        out.push_back(b);
    }
    return out;
}

std::vector<Block> DosMemory::UpperPart() const
{
    if (!linkMcb)
        return {};
    return Walk(linkMcb);
}

std::vector<Block> DosMemory::WholeChain() const
{
    std::vector<Block> out = Walk(FirstMcbSegment);
    if (linkMcb) {
        // With the link off, the low walk ends before the upper arena. Appending it lets a
        // terminating program's upper blocks be found and freed too, and the test avoids listing
        // them twice when linked.
        bool reached = std::any_of(out.begin(), out.end(), [&](const Block& b) { return b.mcb == linkMcb; });
        if (!reached) {
            std::vector<Block> up = UpperPart();
            out.insert(out.end(), up.begin(), up.end());
        }
    }
    return out;
}

// Every block of the low chain and of the upper arena carries "M" or "Z", and the links
// stay inside the first megabyte up to the "Z".
bool DosMemory::ChainIntact() const
{
    auto reaches = [&](uint16_t start) {
        uint32_t at = start;
        for (int guard = 0; guard < 4096 && at <= 0xFFFF; ++guard) {
            Block b = ReadBlock(uint16_t(at));
            if (b.signature == 'Z')
                return true;
            if (b.signature != 'M')
                return false;
            at = b.next();
        }
        return false;
    };
    // When linked, the first walk already has to pass through the upper arena to reach its "Z", so
    // a separate check is needed only when unlinked.
    return reaches(FirstMcbSegment) && (!linkMcb || linked || reaches(linkMcb));
}

// DOS joins runs of free blocks while it walks the chain for an allocation.
void DosMemory::MergeFree(const std::vector<Block>& part)
{
    for (size_t i = 0; i < part.size(); ++i) {
        // The list is a snapshot, so the header is read afresh before it is judged.
        Block b = ReadBlock(part[i].mcb);
        if (b.owner != 0 || b.signature != 'M')
            continue;
        bool changed = false;
        while (b.signature == 'M' && b.next() <= 0xFFFF) {
            Block n = ReadBlock(uint16_t(b.next()));
            if ((n.signature != 'M' && n.signature != 'Z') || n.owner != 0)
                break;
            if (linkMcb && n.mcb == linkMcb)
                break;
            // The absorbed header becomes usable memory as well: 10h and 20h paragraphs join to
            // 31h. Taking over the neighbour's signature keeps a final "Z" at the end of the
            // chain.
            b.size = uint16_t(b.size + n.size + 1);
            b.signature = n.signature;
            changed = true;
        }
        if (changed)
            WriteBlock(b.mcb, b.signature, 0, b.size);
        // Headers swallowed by the merge are still in the snapshot and must be skipped, since they
        // now lie inside the larger block.
        while (i + 1 < part.size() && part[i + 1].mcb < b.next())
            ++i;
    }
}

uint16_t DosMemory::Split(const Block& b, uint16_t paragraphs, bool fromTop, uint16_t owner)
{
    if (b.size == paragraphs) {
        WriteBlock(b.mcb, b.signature, owner, paragraphs);
        SetMcbName(b.mcb, "");
        return b.segment();
    }
    // One paragraph of the remainder goes to the new header. If the remainder is 1, a free block
    // of size 0 is left, which keeps the chain joined.
    uint16_t remainder = uint16_t(b.size - paragraphs);
    if (!fromTop) {
        WriteBlock(b.mcb, 'M', owner, paragraphs);
        SetMcbName(b.mcb, "");
        uint16_t rest = uint16_t(b.mcb + paragraphs + 1);
        WriteBlock(rest, b.signature, 0, uint16_t(remainder - 1));
        SetMcbName(rest, "");
        return b.segment();
    }
    // Last fit takes the top of the block and leaves the free part below it.
    WriteBlock(b.mcb, 'M', 0, uint16_t(remainder - 1));
    // Splitting 40h off the top of a 100h block at 0311h leaves BFh free below and puts the new
    // header at 03D1h, so 03D2h is returned. The upper piece inherits the signature because it now
    // borders whatever followed.
    uint16_t top = uint16_t(b.mcb + remainder);
    WriteBlock(top, b.signature, owner, paragraphs);
    SetMcbName(top, "");
    return uint16_t(top + 1);
}

uint16_t DosMemory::Allocate(uint16_t paragraphs, uint8_t strat, uint16_t owner, uint16_t& largest,
                            bool forceUpper)
{
    largest = 0;
    // The low two bits choose first (0), best (1) or last fit (2). Bit 40h asks for upper memory
    // alone, and bit 80h falls back to low memory afterwards.
    int fit = strat & 0x03;
    uint8_t upper = strat & 0xC0;
    bool upperReachable = linkMcb && (linked || !m.profile.upperSearchNeedsLink);
    enum Part { Low, Upper, Linked };
    std::vector<Part> passes;
    // Ignores both the link state and the strategy's upper bits; a caller that can do with low
    // memory has to ask again.
    if (forceUpper) {
        if (!linkMcb)
            return 0;
        passes = {Upper};
    } else if (upper && upperReachable) {
        passes.push_back(Upper);
        if (upper & 0x80)
            passes.push_back(Low);
    } else {
        passes.push_back(linked && linkMcb ? Linked : Low);
    }
    for (Part p : passes) {
        auto walk = [&] {
            return p == Low ? LowPart() : p == Upper ? UpperPart() : Walk(FirstMcbSegment);
        };
        MergeFree(walk());
        const Block* pick = nullptr;
        // Merging changed the sizes, so the part is walked again. The pick points into this list,
        // which must stay alive until the split.
        std::vector<Block> blocks = walk();
        for (const Block& b : blocks) {
            if (b.owner != 0)
                continue;
            largest = std::max(largest, b.size);
            if (b.size < paragraphs)
                continue;
            if (!pick || fit == 2 || (fit == 1 && b.size < pick->size))
                pick = &b;
            // First fit stops at its match, so the largest size covers the whole search only when
            // nothing fits. Loading depends on that when it asks for FFFFh paragraphs to learn the
            // largest block.
            if (fit == 0)
                break;
        }
        if (pick)
            return Split(*pick, paragraphs, fit == 2, owner);
    }
    return 0;
}

bool DosMemory::Resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest)
{
    uint16_t mcb = uint16_t(segment - 1);
    Block b = ReadBlock(mcb);
    if (b.signature != 'M' && b.signature != 'Z')
        return false;
    // Free neighbours are only added up here, and nothing is written until the request is known to
    // fit. A block of 20h followed by a free one of 0Fh can grow to 30h, header included.
    uint32_t avail = b.size;
    char sig = b.signature;
    uint32_t pos = b.next();
    while (sig == 'M' && pos <= 0xFFFF) {
        Block n = ReadBlock(uint16_t(pos));
        if ((n.signature != 'M' && n.signature != 'Z') || n.owner != 0 || (linkMcb && n.mcb == linkMcb))
            break;
        avail += n.size + 1;
        sig = n.signature;
        pos = n.next();
    }
    if (avail > 0xFFFF)
        avail = 0xFFFF;
    if (paragraphs > avail) {
        largest = uint16_t(avail);
        return false;
    }
    if (paragraphs == avail) {
        WriteBlock(mcb, sig, b.owner, paragraphs);
    } else {
        // Shrinking comes this way too, and the tail is joined with the free blocks behind it. The
        // last absorbed signature goes to the tail, so the end of the chain is kept.
        WriteBlock(mcb, 'M', b.owner, paragraphs);
        uint16_t rest = uint16_t(mcb + paragraphs + 1);
        WriteBlock(rest, sig, 0, uint16_t(avail - paragraphs - 1));
        SetMcbName(rest, "");
    }
    m.guard.Resized(segment, paragraphs);
    return true;
}

bool DosMemory::FreeBlock(uint16_t segment)
{
    uint16_t mcb = uint16_t(segment - 1);
    Block b = ReadBlock(mcb);
    if (b.signature != 'M' && b.signature != 'Z')
        return false;
    // Size and signature stay, so the chain is unbroken; the free block is merged with its
    // neighbours by a later allocation or resize.
    WriteBlock(mcb, b.signature, 0, b.size);
    return true;
}

// The upper arena is reached through the block in front of the link block: "M" links it
// into the chain, "Z" ends the chain below it.
void DosMemory::SetLink(bool on)
{
    uint32_t at = FirstMcbSegment;
    for (int guard = 0; guard < 4096 && at < linkMcb; ++guard) {
        Block b = ReadBlock(uint16_t(at));
        // The block is looked up each time because allocations and splits change which one borders
        // the link block. The flag changes only along with the signature, so a failed search
        // leaves both as they were.
        if (b.next() == linkMcb) {
            WriteBlock(b.mcb, on ? 'M' : 'Z', b.owner, b.size);
            linked = on;
            return;
        }
        if (b.signature != 'M' && b.signature != 'Z')
            break;
        at = b.next();
    }
    m.Note("the block in front of the upper-memory link block is lost; link unchanged");
}

}  // namespace pcsim
