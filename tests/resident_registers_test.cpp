// Every path of both resident handlers leaves the registers, flags and stack as they were:
// for the interrupted program, which a probe checks after each real interrupt, and for the
// previous handler, which a witness around the copy checks at each far jump.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixture.h"

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Pc;

namespace {

// The probe: the tail holds the number of rounds in four hex digits; the exit code is 0, or
// the number of the first check that failed (1-7 AX-BP, 8 SP, 9-11 DS ES SS, 12 flags,
// 13 the program's word on its stack).
const char* const ProbeSource = R"(
cpu 8086
org 100h
        mov si, 82h
        xor dx, dx
        mov cx, 4
.digit: lodsb
        sub al, '0'
        cmp al, 9
        jbe .add
        sub al, 'A' - '0' - 10
.add:   push cx
        mov cl, 4
        shl dx, cl
        pop cx
        or dl, al
        loop .digit
        mov [rounds], dx
        mov ax, 0BEEFh
        push ax
        mov [savedSp], sp
round:  mov ax, 1111h
        mov bx, 2222h
        mov cx, 3333h
        mov dx, 4444h
        mov si, 5555h
        mov di, 6666h
        mov bp, 7777h
        push ax
        mov ax, 1234h
        mov ds, ax
        mov ax, 2345h
        mov es, ax
        pop ax
        std
        sti
        hlt
        cmp ax, 1111h
        jne fail1
        cmp bx, 2222h
        jne fail2
        cmp cx, 3333h
        jne fail3
        cmp dx, 4444h
        jne fail4
        cmp si, 5555h
        jne fail5
        cmp di, 6666h
        jne fail6
        cmp bp, 7777h
        jne fail7
        cmp sp, [cs:savedSp]
        jne fail8
        mov ax, ds
        cmp ax, 1234h
        jne fail9
        mov ax, es
        cmp ax, 2345h
        jne fail10
        mov ax, ss
        mov bx, cs
        cmp ax, bx
        jne fail11
        pushf
        pop ax
        and ax, 0700h
        cmp ax, 0600h
        jne fail12
        mov bp, sp
        cmp word [bp], 0BEEFh
        jne fail13
        cld
        push cs
        pop ds
        dec word [rounds]
        jnz round
        mov al, 0
        jmp exit
fail1:  mov al, 1
        jmp exit
fail2:  mov al, 2
        jmp exit
fail3:  mov al, 3
        jmp exit
fail4:  mov al, 4
        jmp exit
fail5:  mov al, 5
        jmp exit
fail6:  mov al, 6
        jmp exit
fail7:  mov al, 7
        jmp exit
fail8:  mov al, 8
        jmp exit
fail9:  mov al, 9
        jmp exit
fail10: mov al, 10
        jmp exit
fail11: mov al, 11
        jmp exit
fail12: mov al, 12
        jmp exit
fail13: mov al, 13
exit:   cld
        mov ah, 4Ch
        int 21h
rounds  dw 0
savedSp dw 0
)";

std::string ProbeProgram()
{
    static const std::string path = Assemble("PROBE.COM", ProbeSource);
    return path;
}

// Wraps a handler of the copy. Outer, hooked in the copy's place, keeps the registers it was
// given, may load a pattern of its own (so that, say, AX and DS differ where the BIOS hands
// over both as 0040h), notes what it hands to the copy and enters it; Inner, in the copy's
// far-jump slot, compares what the copy hands on with those notes, puts the kept registers
// back and jumps to the previous handler. A swallowing exit never reaches Inner, so the
// keyboard's witness uses no pattern. Words at offset 0: mismatches, calls, the two far
// pointers that the test fills in, the entries of Outer and Inner, the pattern switch.
const char* const WitnessSource = R"(
cpu 8086
org 0
Mismatches  dw 0
Calls       dw 0
CopyEntry   dd 0
Next        dd 0
            dw Outer, Inner
UsePattern  dw 0
Kept        times 9 dw 0
Noted       times 11 dw 0
Outer:  mov [cs:Kept+0], ax
        mov [cs:Kept+2], bx
        mov [cs:Kept+4], cx
        mov [cs:Kept+6], dx
        mov [cs:Kept+8], si
        mov [cs:Kept+10], di
        mov [cs:Kept+12], bp
        mov [cs:Kept+14], ds
        mov [cs:Kept+16], es
        cmp word [cs:UsePattern], 0
        je .note
        mov ax, 2828h
        mov ds, ax
        mov ax, 3939h
        mov es, ax
        mov ax, 0A1A1h
        mov bx, 0B2B2h
        mov cx, 0C3C3h
        mov dx, 0D4D4h
        mov si, 0E5E5h
        mov di, 0F6F6h
        mov bp, 1717h
.note:  mov [cs:Noted+0], ax
        mov [cs:Noted+2], bx
        mov [cs:Noted+4], cx
        mov [cs:Noted+6], dx
        mov [cs:Noted+8], si
        mov [cs:Noted+10], di
        mov [cs:Noted+12], bp
        mov [cs:Noted+14], ds
        mov [cs:Noted+16], es
        mov [cs:Noted+18], sp
        pushf
        pop word [cs:Noted+20]
        jmp far [cs:CopyEntry]
Inner:  inc word [cs:Calls]
        cmp ax, [cs:Noted+0]
        jne .bad
        cmp bx, [cs:Noted+2]
        jne .bad
        cmp cx, [cs:Noted+4]
        jne .bad
        cmp dx, [cs:Noted+6]
        jne .bad
        cmp si, [cs:Noted+8]
        jne .bad
        cmp di, [cs:Noted+10]
        jne .bad
        cmp bp, [cs:Noted+12]
        jne .bad
        cmp sp, [cs:Noted+18]
        jne .bad
        mov ax, ds
        cmp ax, [cs:Noted+14]
        jne .bad
        mov ax, es
        cmp ax, [cs:Noted+16]
        jne .bad
        pushf
        pop ax
        xor ax, [cs:Noted+20]
        test ax, 0700h              ; trap, interrupt and direction flags
        jz .back
.bad:   inc word [cs:Mismatches]
.back:  mov ax, [cs:Kept+0]
        mov bx, [cs:Kept+2]
        mov cx, [cs:Kept+4]
        mov dx, [cs:Kept+6]
        mov si, [cs:Kept+8]
        mov di, [cs:Kept+10]
        mov bp, [cs:Kept+12]
        mov ds, [cs:Kept+14]
        mov es, [cs:Kept+16]
        jmp far [cs:Next]
)";

class Witness {
public:
    Witness(Pc& pc, const PlacedCopy& copy, uint8_t vector, uint16_t slot, uint16_t segment,
            bool usePattern)
        : pc_(pc), segment_(segment)
    {
        static const std::vector<uint8_t> code = FileBytes(Assemble("WITNESS.BIN", WitnessSource));
        pc.Write(segment, 0, code);
        pcsim::FarPtr entry = pc.Vector(vector);
        pcsim::FarPtr next{copy.Word(uint16_t(slot + 2)), copy.Word(slot)};
        PutFar(4, entry);
        PutFar(8, next);
        pc.PokeWord(segment, 16, usePattern ? 1 : 0);
        pc.PokeWord(copy.Segment(), slot, WordAt(code, 14));
        pc.PokeWord(copy.Segment(), uint16_t(slot + 2), segment);
        pc.SetVector(vector, {segment, WordAt(code, 12)});
    }
    int Mismatches() const { return pc_.PeekWord(segment_, 0); }
    int Calls() const { return pc_.PeekWord(segment_, 2); }

private:
    void PutFar(uint16_t at, pcsim::FarPtr p)
    {
        pc_.PokeWord(segment_, at, p.offset);
        pc_.PokeWord(segment_, uint16_t(at + 2), p.segment);
    }

    Pc& pc_;
    uint16_t segment_;
};

// What the probe's halts will meet, in order: a HLT takes one tick or one byte.
struct Events {
    Pc& pc;
    int count = 0;
    Events& Ticks(int n)
    {
        pc.TickOnWait(n);
        count += n;
        return *this;
    }
    Events& Keys(const std::vector<uint8_t>& bytes)
    {
        pc.KeyOnWait(bytes);
        count += int(bytes.size());
        return *this;
    }
};

pcsim::RunResult RunProbe(Pc& pc, const Events& events)
{
    char tail[8];
    std::snprintf(tail, sizeof tail, "%04X", unsigned(events.count));
    pcsim::RunOptions options;
    options.program = ProbeProgram();
    pcsim::RunResult r = pc.Run(tail, options);
    EXPECT_EQ(pc.PendingWaitEvents(), 0u) << "the probe did not wait for every event";
    return r;
}

}  // namespace

class ResidentRegistersAtSegment : public ::testing::TestWithParam<uint16_t> {};

// Idle, restart, warning slot, tone end, swallowed and passed bytes, switch-off, ticks while
// off, wake, hotkey, hold, and wake again.
TEST_P(ResidentRegistersAtSegment, EveryPathLeavesTheProgramAsItWas)
{
    Pc pc;
    pc.SetCrtc(0x07, 0x1F);
    pc.SetCrtc(0x10, 0x9C);
    pc.SetCrtc(0x11, 0x8E);
    PlacedCopy copy(pc, GetParam(), {40, 0x0001, 0});
    Witness timer(pc, copy, 0x1C, Image::OldTimerVector, 0x6000, true);
    Witness keyboard(pc, copy, 0x09, Image::OldKeyboardVector, 0x6100, false);
    uint64_t ticks = pc.Ticks();
    Events e{pc};
    e.Ticks(9).Keys({Scan::A, Scan::A | Scan::Release}).Ticks(1)
        .Ticks(11).Keys({Scan::A, Scan::A | Scan::Release}).Ticks(1)
        .Ticks(41).Keys({Scan::A, Scan::A | Scan::Release}).Ticks(1)
        .Keys({Scan::RightShift, Scan::RightShift, Scan::RightShift | Scan::Release}).Ticks(6)
        .Keys({Scan::Space, Scan::Space | Scan::Release}).Ticks(1);

    pcsim::RunResult r = RunProbe(pc, e);

    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 0) << "the probe found a changed register or stack word";
    EXPECT_EQ(timer.Mismatches(), 0);
    EXPECT_EQ(timer.Calls(), 71);
    EXPECT_EQ(keyboard.Mismatches(), 0);
    EXPECT_EQ(keyboard.Calls(), 9) << "eleven bytes, of which two make codes were swallowed";
    // The events did arrive and took every path.
    EXPECT_EQ(pc.Ticks() - ticks, 71u);
    EXPECT_EQ(pc.Tones().size(), 2u);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(copy.IdleTicks(), 0);
    EXPECT_EQ(copy.HotkeyHold(), 0);
    EXPECT_EQ(pc.Crtc(0x10), 0x9C);
}

INSTANTIATE_TEST_SUITE_P(TwoSegments, ResidentRegistersAtSegment, ::testing::Values(SegmentA, SegmentB));

class ResidentRegistersUnderWindows : public ::testing::TestWithParam<pcsim::Windows> {};

TEST_P(ResidentRegistersUnderWindows, GuardRestartLeavesTheProgramAsItWas)
{
    pcsim::Profile profile;
    profile.windows = GetParam();
    Pc pc(profile);
    PlacedCopy copy(pc, SegmentA, {11, 0x00FF, 0});
    Witness timer(pc, copy, 0x1C, Image::OldTimerVector, 0x6000, true);
    pcsim::RunResult r = RunProbe(pc, Events{pc}.Ticks(12));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(timer.Mismatches(), 0);
    EXPECT_EQ(timer.Calls(), 12);
    EXPECT_EQ(copy.IdleTicks(), 2) << "restarted at the slot";
    EXPECT_TRUE(pc.Tones().empty());
}

INSTANTIATE_TEST_SUITE_P(BothQueries, ResidentRegistersUnderWindows,
                         ::testing::Values(pcsim::Windows::Enhanced, pcsim::Windows::Standard),
                         [](const ::testing::TestParamInfo<pcsim::Windows>& info) {
                             return info.param == pcsim::Windows::Enhanced ? "Enhanced" : "Standard";
                         });

TEST(ResidentRegisters, InactivePathsLeaveTheProgramAsItWas)
{
    Pc pc;
    PlacedCopy copy(pc, SegmentA, {11, 0x00FF, 0});
    copy.SetActive(false);
    Witness timer(pc, copy, 0x1C, Image::OldTimerVector, 0x6000, true);
    Witness keyboard(pc, copy, 0x09, Image::OldKeyboardVector, 0x6100, false);
    pcsim::RunResult r =
        RunProbe(pc, Events{pc}.Ticks(3).Keys({Scan::A, Scan::A | Scan::Release}).Ticks(1));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(timer.Mismatches() + keyboard.Mismatches(), 0);
    EXPECT_EQ(timer.Calls() + keyboard.Calls(), 6);
    EXPECT_EQ(copy.IdleTicks(), 0);
    EXPECT_EQ(copy.KeyActivity(), 0);
}
