// A display that a run of this program left switched off always comes back. After `now nowait`
// (each method) the next `now` with its key (each method), OFF, ON, UNLOAD and an installation
// bring the picture back, beside no copy, an active, an inactive and a dark copy, in the text
// mode and the graphics modes 12h and 13h: the CRTC and the attribute controller exactly as the
// mode set left them, and a copy that switches off afterwards saves the real timings. A copy
// that `now` held for its wait runs again with a fresh count.
#include "fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Pc;
using pcsim::RunOptions;
using pcsim::RunResult;

// A video mode set as a program makes it, through INT 10h.
void SetMode(Pc& pc, uint8_t mode)
{
    RunOptions o;
    o.program = TestProgram("SETMODE.COM");
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", mode);
    RunResult r = pc.Run(hex, o);
    ASSERT_EQ(r.exitCode, 0) << r.failure;
}

// What a mode set programs of the display and a switch-off may change: every CRTC register and
// the attribute controller's address.
struct Picture {
    std::array<uint8_t, 0x19> crtc{};
    uint8_t attribute = 0;
};

Picture PictureOf(const Pc& pc)
{
    Picture p;
    for (uint8_t i = 0; i < 0x19; ++i)
        p.crtc[i] = pc.Crtc(i);
    p.attribute = pc.AttributeAddress();
    return p;
}

::testing::AssertionResult ThePicture(const Pc& pc, const Picture& want)
{
    Picture got = PictureOf(pc);
    std::string diff;
    char t[32];
    for (uint8_t i = 0; i < 0x19; ++i)
        if (got.crtc[i] != want.crtc[i]) {
            std::snprintf(t, sizeof t, " %02Xh %02X/%02X", i, got.crtc[i], want.crtc[i]);
            diff += t;
        }
    if ((got.attribute & 0x20) != (want.attribute & 0x20)) {
        std::snprintf(t, sizeof t, " 3C0h %02X/%02X", got.attribute, want.attribute);
        diff += t;
    }
    if (diff.empty() && pc.Monitor() == Dpms::On)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "monitor " << int(pc.Monitor()) << ", register/mode set:" << diff;
}

enum class Beside { NoCopy, ActiveCopy, InactiveCopy, DarkCopy };

const char* Name(Beside b)
{
    switch (b) {
    case Beside::NoCopy: return "no copy";
    case Beside::ActiveCopy: return "an active copy";
    case Beside::InactiveCopy: return "an inactive copy";
    case Beside::DarkCopy: return "a dark copy";
    }
    return "?";
}

// The machine in `mode`, with a copy as `b` says (t60s, or t1s that has switched off).
Copy Prepare(Pc& pc, uint8_t mode, Beside b)
{
    SetMode(pc, mode);
    if (b == Beside::NoCopy)
        return {};
    Copy copy = Install(pc, b == Beside::DarkCopy ? "t1s" : "t60s", Redirected());
    if (b == Beside::InactiveCopy)
        pc.Run("off", Redirected());
    if (b == Beside::DarkCopy) {
        pc.Tick(18);
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    }
    return copy;
}

const char* const Methods[] = {"now", "now both", "now blank"};

struct Setting {
    uint8_t mode;
    Beside beside;
};

std::string SettingName(const ::testing::TestParamInfo<Setting>& i)
{
    const char* names[] = {"NoCopy", "ActiveCopy", "InactiveCopy", "DarkCopy"};
    char t[40];
    std::snprintf(t, sizeof t, "Mode%02X_%s", i.param.mode, names[int(i.param.beside)]);
    return t;
}

class NowAfterNoWait : public ::testing::TestWithParam<Setting> {};

// The nine pairs of methods: `now X nowait`, a tick (an active copy switches off at it), then
// `now Y` and its key.
TEST_P(NowAfterNoWait, TheKeyBringsThePictureBack)
{
    const Setting& s = GetParam();
    for (const char* first : Methods)
        for (const char* second : Methods) {
            SCOPED_TRACE(std::string(first) + " nowait, then " + second + ", beside " + Name(s.beside));
            Pc pc(PlainPc());
            Copy copy = Prepare(pc, s.mode, s.beside);
            Picture want = PictureOf(pc);
            if (s.beside == Beside::DarkCopy) {   // as its mode set left it, before the copy switched off
                Pc fresh(PlainPc());
                SetMode(fresh, s.mode);
                want = PictureOf(fresh);
            }
            ASSERT_EQ(pc.Run(std::string(first) + " nowait", Redirected()).exitCode, 0);
            pc.Tick();
            ASSERT_NE(pc.Monitor(), Dpms::On);
            pc.KeyOnWait(EnterKey);

            RunResult r = pc.Run(second, Redirected());

            EXPECT_EQ(r.exitCode, 0) << r.failure;
            EXPECT_TRUE(ThePicture(pc, want));
            if (s.beside == Beside::ActiveCopy || s.beside == Beside::DarkCopy) {
                // Running again, its next switch-off saves the real timings and its wake gives
                // them back.
                pc.Tick(s.beside == Beside::DarkCopy ? 18 : 1092);
                EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
                EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::SavedRetraceStart), want.crtc[0x10]);
                pc.Key({Scan::A, Scan::A | Scan::Release});
                pc.Tick();
                EXPECT_TRUE(ThePicture(pc, want));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Settings, NowAfterNoWait,
                         ::testing::Values(Setting{0x03, Beside::NoCopy}, Setting{0x03, Beside::ActiveCopy},
                                           Setting{0x03, Beside::InactiveCopy}, Setting{0x03, Beside::DarkCopy},
                                           Setting{0x12, Beside::NoCopy}, Setting{0x12, Beside::ActiveCopy},
                                           Setting{0x12, Beside::InactiveCopy}, Setting{0x12, Beside::DarkCopy},
                                           Setting{0x13, Beside::NoCopy}, Setting{0x13, Beside::ActiveCopy},
                                           Setting{0x13, Beside::InactiveCopy}, Setting{0x13, Beside::DarkCopy}),
                         SettingName);

// The other runs that bring the picture back after `now nowait`: each with the copy it acts on,
// active (the copy took the display over and holds it off) or inactive (the run switched it off
// itself), and an installation where there is none yet.
struct Restore {
    const char* tail;
    Beside beside;
    bool copyRunsAfter;   // the copy is active afterwards: it switches off again by itself
};

const Restore Restores[] = {
    {"off", Beside::ActiveCopy, false},    {"off", Beside::InactiveCopy, false},
    {"on", Beside::InactiveCopy, true},    {"unload", Beside::ActiveCopy, false},
    {"unload", Beside::InactiveCopy, false}, {"t60s", Beside::ActiveCopy, true},
    {"t60s", Beside::InactiveCopy, true},  {"t60s", Beside::NoCopy, true},
};

class RestoreAfterNoWait : public ::testing::TestWithParam<uint8_t> {};

TEST_P(RestoreAfterNoWait, EveryRunThatActsBringsThePictureBack)
{
    for (const Restore& rs : Restores)
        for (const char* method : Methods) {
            SCOPED_TRACE(std::string(method) + " nowait beside " + Name(rs.beside) + ", then " + rs.tail);
            Pc pc(PlainPc());
            Prepare(pc, GetParam(), rs.beside);
            Picture want = PictureOf(pc);
            ASSERT_EQ(pc.Run(std::string(method) + " nowait", Redirected()).exitCode, 0);
            pc.Tick();
            ASSERT_NE(pc.Monitor(), Dpms::On);

            RunResult r = pc.Run(rs.tail, Redirected());

            EXPECT_EQ(r.exitCode, 0) << r.failure;
            EXPECT_TRUE(ThePicture(pc, want));
            FarPtr keyboard = pc.Vector(0x09);
            if (rs.copyRunsAfter) {
                // The copy never took the dark display for its picture.
                pc.Tick(1092);
                EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
                EXPECT_EQ(pc.PeekByte(keyboard.segment, Image::SavedRetraceStart), want.crtc[0x10]);
                pc.Key({Scan::A, Scan::A | Scan::Release});
                pc.Tick();
                EXPECT_TRUE(ThePicture(pc, want));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Modes, RestoreAfterNoWait, ::testing::Values(0x03, 0x12, 0x13),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             char t[8];
                             std::snprintf(t, sizeof t, "Mode%02X", i.param);
                             return std::string(t);
                         });

// A mode that no table knows (retrace start, blank start and the rest as a program of its own
// might program them): the suspend comes back with the retrace at the blank start, two lines
// long, which lies between the last line shown and the vertical total, so the monitor syncs.
TEST(DarkDisplay, AnUnknownModeGetsItsRetraceWhereItsBlankingStarts)
{
    Pc pc(PlainPc());
    SetSync(pc, Sync{0x1F, 0xA0, 0x83});
    pc.SetCrtc(0x15, 0x98);   // blank start 198h: 07h bit 3 set, 09h bit 5 clear
    ASSERT_EQ(pc.Run("now nowait", Redirected()).exitCode, 0);
    pc.KeyOnWait(EnterKey);
    ASSERT_EQ(pc.Run("now", Redirected()).exitCode, 0);
    EXPECT_EQ(ReadSync(pc), (Sync{0x1F, 0x98, 0x8A}));
    EXPECT_EQ(pc.Monitor(), Dpms::On);
}

// `now` held a copy with its count far on, in its warning (t60s, 55 s counted, a tone slot
// passed): the key that ended the wait counts for it. It runs again with the full time before
// it switches off (with the old count: 91 ticks, 5 s), and the next key is no warning key to
// swallow; the break key alike.
TEST(HeldCopy, RunsAgainWithAFreshCountAndNoWarning)
{
    for (bool breakKey : {false, true})
        for (bool typeAfter : {false, true}) {
            SCOPED_TRACE(std::string(breakKey ? "break key" : "key") + (typeAfter ? ", then a key" : ""));
            Pc pc(PlainPc());
            Copy copy = Install(pc, "t60s", Redirected());
            uint16_t image = copy.imageSegment();
            pc.Tick(1001);
            ASSERT_NE(pc.PeekByte(image, Image::WarningPhase), 0);
            if (breakKey)
                pc.CtrlBreakOnWait();
            else
                pc.KeyOnWait(EnterKey);

            RunResult r = pc.Run("now", Redirected());

            EXPECT_EQ(r.exitCode, breakKey ? 255 : 0) << r.failure;
            EXPECT_EQ(pc.PeekByte(image, Image::Active), 1);
            if (typeAfter) {
                pc.Key({Scan::A, Scan::A | Scan::Release});
                EXPECT_FALSE(KeyboardBufferEmpty(pc)) << "the next key was swallowed as a warning key";
                continue;
            }
            int ticks = 0;
            while (pc.Monitor() == Dpms::On && ticks < 1200) {
                pc.Tick();
                ++ticks;
            }
            EXPECT_EQ(ticks, 1092) << "ticks from the end of the wait to the switch-off";
        }
}

}  // namespace
