// A foreground program under a copy that LUNIVAR.EXE itself installed: what the program left
// in the CRT controller's index register and in port 61h is still its own after the copy has
// run, and with "nobeep" its keys are not withheld while nothing has warned the user.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixture.h"

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Pc;

namespace {

// Installs a copy the way a user does; returns the segment of its image.
uint16_t InstallImage(Pc& pc, const std::string& tail)
{
    Copy c = Install(pc, tail);
    EXPECT_EQ(c.run.failure, "");
    EXPECT_TRUE(c.run.stayedResident);
    return c.imageSegment();
}

// Each HLT of the program takes one queued tick or one keyboard byte.
pcsim::RunResult RunForeground(Pc& pc, const std::string& name, const std::string& source)
{
    pcsim::RunOptions options;
    options.program = Assemble(name, source);
    pcsim::RunResult r = pc.Run("", options);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(pc.PendingWaitEvents(), 0u) << "the program did not wait for every event";
    return r;
}

// The characters in the BIOS keyboard buffer, oldest first.
std::string Typed(const Pc& pc)
{
    std::string typed;
    uint16_t start = pc.PeekWord(BiosData, 0x80), end = pc.PeekWord(BiosData, 0x82);
    for (uint16_t at = pc.PeekWord(BiosData, BufferHead); at != pc.PeekWord(BiosData, BufferTail);) {
        typed += char(pc.PeekByte(BiosData, at));
        at = uint16_t(at + 2 == end ? start : at + 2);
    }
    return typed;
}

}  // namespace

// The program selects the cursor's high byte and is interrupted before its data write, for
// as long as the copy takes to switch the display off and a key to bring it back. Its exit
// code is the first index that it found selected after a halt other than 0Eh, or 0Eh.
TEST(ResidentForeground, CrtcIndexSurvivesTheSwitchOffAndTheWake)
{
    Pc pc;
    uint8_t overflow = pc.Crtc(0x07), retraceStart = pc.Crtc(0x10), retraceEnd = pc.Crtc(0x11);
    uint16_t image = InstallImage(pc, "t1s");
    pc.TickOnWait(18);                   // the tone at 10, the switch-off at 18
    pc.TickOnWait(3);
    pc.KeyOnWait({Scan::Space, Scan::Space | Scan::Release});
    pc.TickOnWait(1);                    // the wake
    pc.ClearPortTrace();

    pcsim::RunResult r = RunForeground(pc, "CRTCIDX.COM", R"(
cpu 8086
org 100h
        mov dx, 3D4h
        mov al, 0Eh
        out dx, al
        mov bl, al
        mov cx, 24
.wait:  sti
        hlt
        in al, dx
        cmp bl, 0Eh
        jne .next
        mov bl, al
.next:  loop .wait
        inc dx
        mov al, 5Ah
        out dx, al
        mov al, bl
        mov ah, 4Ch
        int 21h
)");

    EXPECT_EQ(r.exitCode, 0x0E) << "the index that the program found selected after a halt";
    EXPECT_EQ(pc.Crtc(0x0E), 0x5A) << "the program's data byte went to the register it chose";
    EXPECT_EQ(pc.Crtc(0x07), overflow);
    EXPECT_EQ(pc.Crtc(0x10), retraceStart);
    EXPECT_EQ(pc.Crtc(0x11), retraceEnd);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    int switchOffs = 0;
    for (const pcsim::PortAccess& a : pc.PortTrace())
        if (a.write && a.port == 0x3D5 && a.value == 0xFF && a.by.segment == image)
            ++switchOffs;
    EXPECT_EQ(switchOffs, 1) << "the copy switched the display off during the halts";
}

struct SpeakerCase {
    uint8_t before;       // port 61h as the program sets it before the tone
    uint8_t change;       // bits that it flips while the tone sounds
    uint8_t after;        // port 61h once the tone has ended
};

void PrintTo(const SpeakerCase& c, std::ostream* os)
{
    char text[48];
    std::snprintf(text, sizeof text, "%02Xh, flip %02Xh -> %02Xh", c.before, c.change, c.after);
    *os << text;
}

class ResidentForegroundSpeaker : public ::testing::TestWithParam<SpeakerCase> {};

// The end of a tone gives the speaker bits back as they were before it and leaves every
// other bit as the program last wrote it. The exit code is port 61h after the tone.
TEST_P(ResidentForegroundSpeaker, ToneEndKeepsTheProgramsBits)
{
    const SpeakerCase& c = GetParam();
    Pc pc;
    InstallImage(pc, "t1s");
    pc.TickOnWait(11);                   // the tone starts at the tenth tick, ends at the next
    char source[512];
    std::snprintf(source, sizeof source, R"(
cpu 8086
org 100h
        mov al, %u
        out 61h, al
        mov cx, 10
.tone:  sti
        hlt
        loop .tone
        in al, 61h
        xor al, %u
        out 61h, al
        hlt
        in al, 61h
        mov ah, 4Ch
        int 21h
)", unsigned(c.before), unsigned(c.change));

    pcsim::RunResult r = RunForeground(pc, "SPEAKER.COM", source);

    EXPECT_EQ(r.exitCode, c.after);
    EXPECT_EQ(pc.Port61(), c.after);
    if ((c.before & 0x03) != 0x03) {
        ASSERT_EQ(pc.Tones().size(), 1u) << "the copy sounded its tone";
        EXPECT_FALSE(pc.Tones()[0].sounding);
    }
}

INSTANTIATE_TEST_SUITE_P(Bits, ResidentForegroundSpeaker, ::testing::Values(
    SpeakerCase{0x30, 0x0C, 0x3C},       // parity and channel checks switched during the tone
    SpeakerCase{0x00, 0x04, 0x04},
    SpeakerCase{0x31, 0x08, 0x39},       // the gate was on already and stays on
    SpeakerCase{0x32, 0x0C, 0x3E},
    SpeakerCase{0x31, 0x01, 0x31},       // the program dropped the gate: it comes back as it was
    SpeakerCase{0x03, 0x0C, 0x0F}));     // the speaker was on before the tone and stays on

// With "nobeep" the warning runs without a tone, so keys typed in its window reach the
// program; the key that wakes the display after the timeout is still withheld.
TEST(ResidentForeground, NoBeepPassesKeysUntilTheDisplayGoesOff)
{
    Pc pc;
    uint16_t image = InstallImage(pc, "t1s nobeep");
    pc.ClearPortTrace();

    pc.Tick(11);                         // past the slot at 10
    ASSERT_EQ(pc.PeekByte(image, Image::WarningPhase), 1);
    pc.Key(pcsim::KeyStrokes('a'));
    pc.Tick();
    EXPECT_EQ(pc.PeekWord(image, Image::IdleTicks), 0) << "the key restarted the count";
    pc.Tick(17);                         // the last tick before the switch-off
    ASSERT_EQ(pc.PeekByte(image, Image::WarningPhase), 1);
    pc.Key(pcsim::KeyStrokes('b'));
    pc.Tick();
    EXPECT_EQ(pc.PeekWord(image, Image::IdleTicks), 0);

    pc.Tick(18);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.Key(pcsim::KeyStrokes('c'));
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);

    EXPECT_EQ(Typed(pc), "ab");
    EXPECT_TRUE(pc.Tones().empty());
    for (const pcsim::PortAccess& a : pc.PortTrace())
        EXPECT_NE(a.port, 0x61) << "the speaker port was touched";
}
