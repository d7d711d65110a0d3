// Installations of the real LUNIVAR.EXE: what each machine makes it print and where the copy
// goes, what memory and the vectors look like afterwards, that the copy then works on its own
// through the vectors it hooked, a second installation over a copy, and an installation whose
// output fails or that Ctrl-Break interrupts.
#include "fixture.h"
#include "kit/hostile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lunivar;
using pcsim::Dpms;
using lunivar::OutputIs;

const std::string NoXms = "No Upper Memory Blocks available, will install low.\a\r\n";
const std::string NoXmsDebug = "DEBUG: XMS-MANAGER NOT INSTALLED (INT 2F4300)\r\n";
const std::string BestFitFailed =
    "Allocation of Best Fitting UMB block failed, trying normal\r\n"
    "please report this as bug to the Lunivar project's issue tracker\r\n";
const std::string Fallback = "\r\nSorry, no Upper Memory Blocks available, will install low.\r\n";
std::string XmsDebug(const std::string& code)
{
    return "DEBUG: XMS-MANAGER ANSWERED " + code + "h (XMS 10h)\r\n";
}
const std::string LowLine = "Installing Lunivar resident in memory using 512 Bytes\r\n";
const std::string LoadedHighNote =
    "Note: Lunivar should not be loaded high! You should let it\r\n"
    "load itself into an upper memory block (UMB) with the 'umb' option\r\n"
    "\r\n"
    "\a";
const std::string TenMinutes = "Power Saving will be activated after 10 minutes with no keypress\r\n";

std::string XmsLine(const std::string& bytes)
{
    return "Installing Lunivar in Upper Memory Block (XMS Segment ????, " + bytes + " Bytes)\r\n";
}
const std::string DosLine = "Installing Lunivar in Upper Memory Block (DOS Segment ????, 512 Bytes)\r\n";

std::vector<UmbBlock> Pool(int blocks, uint16_t paragraphs)
{
    std::vector<UmbBlock> pool;
    for (int i = 0; i < blocks; ++i)
        pool.push_back(UmbBlock{uint16_t(0xC800 + i * 0x100), paragraphs});
    return pool;
}

enum class Ends { Low, DosUpper, XmsUpper, NoInstall };

struct InstallCase {
    const char* name;
    std::function<Profile()> machine;
    const char* tail;
    std::string expected;          // after the banner; ???? stands for the segment
    Ends ends;
    int exitCode = 0;
    std::vector<UmbBlock> mayHoldBlock = {};  // for an XMS block: the free blocks it may come from
    uint16_t xmsBlockParagraphs = 32;         // what the driver granted for it
    std::function<void(Pc&)> prepare = {};    // done to the machine before the run
    uint16_t at = 0;                          // the copy's block (low: the PSP) must be here
};

// A BIOS without the display combination function that leaves BX holding two VGA codes: only
// AL = 1Ah says that the codes mean anything.
void DisplayCodesWithoutTheFunction(Pc& pc)
{
    FarPtr next = pc.Vector(0x10);
    pc.Write(StubSegment, 0, {0x3D, 0x00, 0x1A,   // cmp ax, 1A00h
                              0x75, 0x04,         // jne chain
                              0xBB, 0x08, 0x08,   // mov bx, 0808h
                              0xCF,               // iret, AL still 00h
                              0xEA, uint8_t(next.offset), uint8_t(next.offset >> 8),
                              uint8_t(next.segment), uint8_t(next.segment >> 8)});
    pc.SetVector(0x10, {StubSegment, 0});
}

Profile WithFailure(Profile p, int call, uint8_t code)
{
    p.xms.failCall[call] = code;
    return p;
}

std::vector<InstallCase> InstallCases()
{
    std::vector<UmbBlock> one40 = {{0xD000, 40}};
    std::vector<UmbBlock> mixed = {{0xC800, 100}, {0xD000, 50}, {0xD800, 40}, {0xE000, 40}};
    auto noUpper = [] {
        Profile p = PlainPc();
        p.xms.present = true;   // a driver with nothing to give: B1h
        return p;
    };
    return {
        {"NoUmbArgumentStaysLowOnAnUpperMemoryPc", DosUmbPc, "t10",
         "\r\n" + TenMinutes + LowLine, Ends::Low},
        {"UmbWithoutXmsDriver",
         [] {
             Profile p = DosUmbPc();   // DOS has upper memory, but without a driver it is not asked
             p.xms = pcsim::XmsConfig{};
             return p;
         },
         "t10 umb", "\r\n" + NoXms + "\r\n" + TenMinutes + LowLine, Ends::Low},
        {"UmbWithoutXmsDriverDebug",
         [] {
             Profile p = DosUmbPc();
             p.xms = pcsim::XmsConfig{};
             return p;
         },
         "t10 umb debug", "\r\n" + NoXms + NoXmsDebug + "\r\n" + TenMinutes + LowLine, Ends::Low},
        {"BestFitOneBlockOf40", [one40] { return XmsRawPc(one40); }, "t10 umb",
         "\r\n" + TenMinutes + XmsLine("512"), Ends::XmsUpper, 0, one40},
        {"BestFitOneBlockOfExactlyTheCopysSize", [] { return XmsRawPc({{0xD000, 32}}); }, "t10 umb",
         "\r\n" + TenMinutes + XmsLine("512"), Ends::XmsUpper, 0, {{0xD000, 32}}, 32, {}, 0xD000},
        {"BestFitTakesTheFirst40Of100_50_40_40", [mixed] { return XmsRawPc(mixed); }, "t10 umb",
         "\r\n" + TenMinutes + XmsLine("512"), Ends::XmsUpper, 0, {mixed[2], mixed[3]}},
        {"NineteenFreeBlocksBestFit", [] { return XmsRawPc(Pool(19, 40)); }, "t10 umb",
         "\r\n" + TenMinutes + XmsLine("512"), Ends::XmsUpper, 0, Pool(19, 40)},
        // Twenty blocks: the best fit gives up with its last release's code (0), so the two
        // lines and a plain request follow.
        {"TwentyFreeBlocksNoneObtainedByTheBestFit", [] { return XmsRawPc(Pool(20, 40)); }, "t10 umb",
         "\r\n" + TenMinutes + BestFitFailed + XmsLine("512"), Ends::XmsUpper, 0, Pool(20, 40)},
        {"BestFitFailsWithB1hThenDosAllocation", DosUmbPc, "t10 umb", "\r\n" + TenMinutes + DosLine,
         Ends::DosUpper},
        // Calls: 0 largest, 1 largest, 2 take 40, 3 largest (none), 4 release, 5 the final 32.
        // The plain request that follows gets the whole block of 40 from a driver that never cuts.
        {"BestFitFailsWithAnotherCodeThenOnePlainRequest",
         [one40] {
             Profile p = WithFailure(XmsRawPc(one40), 5, 0xA0);
             p.xms.splitLarger = false;
             return p;
         },
         "t10 umb", "\r\n" + TenMinutes + BestFitFailed + XmsLine("640"), Ends::XmsUpper, 0, one40, 40},
        // The answers drivers give when they have no block of the size asked are no bug: HIMEM
        // alone (80h, also DOSBox-X with umb=false), only smaller blocks (B0h), none (B1h). With
        // "debug" the answer is named.
        {"HimemAloneFallsBackWithoutABugReport", Profile::HimemOnly, "t10 umb",
         "\r\n" + TenMinutes + Fallback + LowLine, Ends::Low},
        {"HimemAloneDebugNamesTheAnswer", Profile::HimemOnly, "t10 umb debug",
         "\r\n" + TenMinutes + Fallback + XmsDebug("80") + LowLine, Ends::Low},
        {"OnlySmallerBlocksDebugNamesTheAnswer", [] { return XmsRawPc({{0xD000, 0x10}}); }, "t10 umb debug",
         "\r\n" + TenMinutes + Fallback + XmsDebug("B0") + LowLine, Ends::Low},
        {"NoneFreeDebugNamesTheAnswer", noUpper, "t10 umb debug",
         "\r\n" + TenMinutes + Fallback + XmsDebug("B1") + LowLine, Ends::Low},
        {"DosUpperFullDebugNamesTheDriversAnswer",
         [] {
             Profile p = DosUmbPc();
             p.dosUpperFree = {{0xD001, 0x10}};
             return p;
         },
         "t10 umb debug", "\r\n" + TenMinutes + Fallback + XmsDebug("B1") + LowLine, Ends::Low},
        // A driver that hands out 2 KB units has no smaller block to give: the copy takes one
        // unit, best fit, and the line says how much.
        {"Jemm386WithoutUmbTakesOne2KbUnit", Profile::Jemm386NoUmb, "t10 umb debug",
         "\r\n" + TenMinutes + XmsLine("2048"), Ends::XmsUpper, 0, {{0xCD08, 0x1AF8}}, 0x80},
        // FreeDOS with JEMM386 and DOS=UMB: no XMS block left (B1h), so DOS's own, the first one.
        {"FreeDosJemm386WithUmbTakesTheDosBlock", Profile::Jemm386Umb, "t10 umb",
         "\r\n" + TenMinutes + DosLine, Ends::DosUpper},
        {"Emm386RawTakesOne2KbUnit", Profile::Emm386Raw, "t10 umb",
         "\r\n" + TenMinutes + XmsLine("2048"), Ends::XmsUpper, 0, Profile::Emm386Raw().xms.freeUmbs, 0x80},
        // Exactly at the top of conventional memory is upper memory: DOS's block stays allocated,
        // and a program loaded there is loaded high.
        {"DosBlockExactlyAtTheTopIsUpperMemory", DosBlockAtTopPc, "t10 umb", "\r\n" + TenMinutes + DosLine,
         Ends::DosUpper, 0, {}, 32, {}, 0xA000},
        {"LoadedHighExactlyAtTheTop", LoadedHighAtTopPc, "t10 umb",
         "\r\n" + LoadedHighNote + TenMinutes + LowLine, Ends::Low, 0, {}, 32, {}, 0xA000},
        {"Dos4NoDosAllocation",
         [] {
             Profile p = DosUmbPc();
             p.dosMajor = 4;
             p.dosMinor = 1;
             return p;
         },
         "t10 umb", "\r\n" + TenMinutes + Fallback + LowLine, Ends::Low},
        {"NoUpperMemoryAtAll", noUpper, "t10 umb", "\r\n" + TenMinutes + Fallback + LowLine, Ends::Low},
        {"LoadedHighWithUmb",
         [] {
             Profile p = DosUmbPc();
             p.loadHigh = true;
             return p;
         },
         "t10 umb", "\r\n" + LoadedHighNote + TenMinutes + LowLine, Ends::Low},
        {"LoadedHighWithoutUmb",
         [] {
             Profile p = DosUmbPc();
             p.loadHigh = true;
             return p;
         },
         "t10", "\r\n" + LoadedHighNote + TenMinutes + LowLine, Ends::Low},
        {"NoDisplayCombinationFunction",
         [] {
             Profile p = DosUmbPc();
             p.dccSupported = false;
             return p;
         },
         "t10 umb", "\r\nSorry, this program requires a VGA graphics card\a\r\n", Ends::NoInstall, 1},
        {"DisplayCodesWithoutTheFunction", DosUmbPc, "t10 umb",
         "\r\nSorry, this program requires a VGA graphics card\a\r\n", Ends::NoInstall, 1, {}, 32,
         DisplayCodesWithoutTheFunction},
        {"VgaWithMonochromeDisplay",
         [] {
             Profile p = DosUmbPc();
             p.activeDisplay = 0x07;
             p.alternateDisplay = 0x00;
             return p;
         },
         "t10 umb", "\r\nSorry, this program requires a VGA graphics card\a\r\n", Ends::NoInstall, 1},
        {"ColourVgaAsTheAlternateDisplay",
         [] {
             Profile p = PlainPc();
             p.activeDisplay = 0x07;
             p.alternateDisplay = 0x08;
             return p;
         },
         "t10", "\r\n" + TenMinutes + LowLine, Ends::Low},
        {"MemorySize1024KbStopsBeforeTouchingMemory",
         [] {
             Profile p = DosUmbPc();
             p.memoryKb = 1024;
             return p;
         },
         "t10 umb", "\r\n" + lunivar::RuntimeError(215), Ends::NoInstall, 215},
    };
}

class InstallOutput : public ::testing::TestWithParam<InstallCase> {};

// Every branch of the memory choice, with its exact output, where the copy went, and what the
// machine looks like afterwards: the DOS settings as booted, no XMS block but the copy's, and
// no write of the program outside its blocks beyond the control-block fields it names.
TEST_P(InstallOutput, PrintsItsBranchAndPutsTheCopyWhereItSays)
{
    const InstallCase& c = GetParam();
    Profile profile = c.machine();
    Pc pc(profile);
    if (c.prepare)
        c.prepare(pc);
    FarPtr keyboardBefore = pc.Vector(0x09), timerBefore = pc.Vector(0x1C), mouseBefore = pc.Vector(0x74);
    std::vector<Region> chainBefore = Regions(pc.McbChain());
    uint16_t strategyBefore = pc.AllocStrategy();
    bool linkBefore = pc.UmbLinked();

    RunResult r = pc.Run(c.tail, Redirected());

    ASSERT_TRUE(r.failure.empty()) << r.failure;
    std::vector<uint16_t> places;
    ASSERT_TRUE(OutputIs(Text(r), c.expected, &places));
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(pc.AllocStrategy(), strategyBefore);
    EXPECT_EQ(pc.UmbLinked(), linkBefore);

    FarPtr keyboard = pc.Vector(0x09);
    std::map<uint16_t, uint16_t> held = XmsHeld(pc.XmsCalls());
    std::set<uint32_t> allowed;
    switch (c.ends) {
    case Ends::NoInstall:
        EXPECT_FALSE(r.stayedResident);
        EXPECT_EQ(keyboard, keyboardBefore);
        EXPECT_EQ(pc.Vector(0x1C), timerBefore);
        EXPECT_EQ(pc.Vector(0x74), mouseBefore);
        EXPECT_EQ(Regions(pc.McbChain()), chainBefore);
        EXPECT_TRUE(held.empty());
        break;
    case Ends::Low:
        EXPECT_TRUE(r.stayedResident);
        EXPECT_EQ(keyboard, (FarPtr{uint16_t(r.psp + HeaderParagraphs), Image::KeyboardHandler}));
        EXPECT_TRUE(held.empty()) << held.size() << " XMS blocks left held";
        if (const McbInfo* block = FindMcb(pc.McbChain(), uint16_t(r.psp - 1))) {
            EXPECT_EQ(block->owner, r.psp);
            EXPECT_EQ(block->size, 32);
        } else {
            ADD_FAILURE() << "no control block in front of the PSP";
        }
        if (profile.loadHigh) {
            EXPECT_GE(r.psp, 0xA000) << "the program was to run from an upper block";
        }
        if (c.at) {
            EXPECT_EQ(r.psp, c.at);
        }
        break;
    case Ends::DosUpper:
    case Ends::XmsUpper: {
        EXPECT_FALSE(r.stayedResident);
        ASSERT_EQ(places.size(), 1u);
        uint16_t block = places[0];
        EXPECT_EQ(keyboard, (FarPtr{uint16_t(block + HeaderParagraphs), Image::KeyboardHandler}));
        EXPECT_GE(block, 0xA000);
        if (c.at) {
            EXPECT_EQ(block, c.at);
        }
        if (c.ends == Ends::XmsUpper) {
            ASSERT_EQ(held.size(), 1u) << "the driver holds other blocks than the copy's";
            EXPECT_EQ(held.begin()->first, block);
            EXPECT_EQ(held.begin()->second, c.xmsBlockParagraphs);
            bool inPool = false;
            for (const UmbBlock& b : c.mayHoldBlock)
                inPool |= block >= b.segment && block + 32 <= b.segment + b.paragraphs;
            EXPECT_TRUE(inPool) << "block " << Hex(block) << " is not in a block it should come from";
            EXPECT_EQ(Paragraphs(pc.XmsFreeUmbs()) + c.xmsBlockParagraphs, Paragraphs(profile.xms.freeUmbs));
        } else {
            EXPECT_TRUE(held.empty());
            allowed = ControlBlockFields(block);
        }
        break;
    }
    }
    if (std::string(c.tail).find("umb") == std::string::npos) {
        EXPECT_TRUE(pc.XmsCalls().empty()) << "an install without UMB asked the XMS driver";
    }
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), allowed), "");
}

INSTANTIATE_TEST_SUITE_P(Branches, InstallOutput, ::testing::ValuesIn(InstallCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct Announcement {
    const char* tail;
    const char* amount;
};

// The unit as given, the exact number, and the short-time warning below five minutes in
// either unit (lunivar::LowInstall adds it below 300 seconds).
TEST(InstallAnnouncement, MinutesOrSecondsAndTheShortTimeWarning)
{
    const Announcement cases[] = {
        {"t299s", "299 seconds"}, {"t300s", "300 seconds"}, {"t4", "4 minutes"},
        {"t5", "5 minutes"},     {"t0s", "0 seconds"},     {"t45", "30 minutes"},
        {"t3600s", "3600 seconds"},
    };
    for (const Announcement& a : cases) {
        SCOPED_TRACE(a.tail);
        Pc pc(PlainPc());
        RunResult r = pc.Run(a.tail, Redirected());
        EXPECT_TRUE(OutputIs(Text(r), lunivar::LowInstall(a.amount)));
        EXPECT_TRUE(r.stayedResident);
    }
}

// A low install keeps exactly the 32 paragraphs of its PSP block: the PSP head as DOS made it,
// the image behind it at PSP:0050h with the parsed settings and the captured vectors, both
// vectors on the copy, the environment given back.
TEST(InstallMemory, LowInstallKeepsThePspHeadAndTheImageIn32Paragraphs)
{
    Pc pc(PlainPc());
    // A run that ends normally shows where DOS puts the PSP and what it writes into its head;
    // the installing run gets the same.
    RunResult reference = pc.Run("on");
    std::vector<uint8_t> pspHead = pc.Read(reference.psp, 0, HeaderParagraphs * 16);
    FarPtr keyboardBefore = pc.Vector(0x09), timerBefore = pc.Vector(0x1C), mouseBefore = pc.Vector(0x74);

    RunResult r = pc.Run("t15 klr nobeep");

    ASSERT_TRUE(r.stayedResident) << r.failure;
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.psp, reference.psp);
    std::vector<McbInfo> chain = pc.McbChain();
    const McbInfo* block = FindMcb(chain, uint16_t(r.psp - 1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->owner, r.psp);
    EXPECT_EQ(block->size, 32);
    for (const McbInfo& m : chain) {
        if (m.segment != block->segment) {
            EXPECT_NE(m.owner, r.psp) << "block " << Hex(m.segment) << " still belongs to the program";
        }
    }
    uint16_t environment = pc.PeekWord(r.psp, 0x2C);
    EXPECT_NE(environment, 0);
    if (const McbInfo* env = FindMcb(chain, uint16_t(environment - 1))) {
        EXPECT_EQ(env->owner, 0) << "the environment was not freed";
    }

    EXPECT_EQ(pc.Read(r.psp, 0, HeaderParagraphs * 16), pspHead);
    Settings s;
    s.timeoutTicks = 16380;
    s.hotkeyMask = 0x0003;
    s.noBeep = 1;
    EXPECT_EQ(pc.Read(uint16_t(r.psp + HeaderParagraphs), 0, ImageSize), ExpectedImage(s, keyboardBefore, timerBefore, mouseBefore));
    uint16_t image = uint16_t(r.psp + HeaderParagraphs);
    EXPECT_EQ(pc.Vector(0x09), (FarPtr{image, Image::KeyboardHandler}));
    EXPECT_EQ(pc.Vector(0x1C), (FarPtr{image, Image::TimerHandler}));
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
}

// A key that waits in the keyboard controller for its interrupt while the copy is installed
// (IRQ 1 masked at the interrupt controller; the byte there before the run, or arriving during
// it) stays there for its interrupt: once IRQ 1 is unmasked it reaches the BIOS through the
// copy, which counts it, and no read of port 60h took it before its interrupt.
TEST(InstallKeyboard, AByteWaitingForItsInterruptIsLeftToIt)
{
    for (bool duringTheRun : {false, true}) {
        SCOPED_TRACE(duringTheRun ? "arriving during the run" : "waiting before the run");
        Pc pc(PlainPc());
        SetPort(pc, 0x21, 0xBA);   // the boot's mask, and IRQ 1
        RunOptions o = Redirected();
        if (duringTheRun) {
            o.arrivals.push_back({1, pcsim::Device::Keyboard, {Scan::A}});
        } else {
            pc.Send(pcsim::Device::Keyboard, {Scan::A});
            pc.Idle(2);
            ASSERT_EQ(pc.ControllerStatus() & 0x01, 0x01);
        }
        pc.ClearControllerReads();

        RunResult r = pc.Run("t15", o);

        ASSERT_TRUE(r.stayedResident) << r.failure;
        uint16_t image = uint16_t(r.psp + HeaderParagraphs);
        EXPECT_EQ(pc.ControllerStatus() & 0x01, 0x01) << "the byte no longer waits";
        EXPECT_TRUE(pc.BiosKeyBytes().empty());
        SetPort(pc, 0x21, 0xB8);
        EXPECT_EQ(pc.BiosKeyBytes(), std::vector<uint8_t>{Scan::A});
        EXPECT_NE(pc.PeekByte(image, Image::KeyActivity), 0) << "the copy did not count the key";
        for (const pcsim::ControllerRead& read : pc.ControllerReads())
            EXPECT_FALSE(read.beforeInterrupt)
                << "port 60h read at " << Hex(read.by.segment) << ":" << Hex(read.by.offset) << " before the interrupt";
    }
}

struct UpperCase {
    const char* name;
    std::function<Profile()> machine;
    const char* kind;   // the word in the installation line
};

class InstallUpperMemory : public ::testing::TestWithParam<UpperCase> {};

// An upper install where a control block stands in front of the block (DOS, or a DOSBox-like
// driver whose blocks are DOS blocks): the header copy, the image, the block named and its own
// owner, the program's own memory given back, the settings as booted.
TEST_P(InstallUpperMemory, LeavesHeaderImageAndANamedSelfOwnedBlock)
{
    Pc pc(GetParam().machine());
    FarPtr keyboardBefore = pc.Vector(0x09), timerBefore = pc.Vector(0x1C), mouseBefore = pc.Vector(0x74);
    uint16_t strategyBefore = pc.AllocStrategy();
    bool linkBefore = pc.UmbLinked();

    RunResult r = pc.Run("t15 klr umb", Redirected());

    std::vector<uint16_t> places;
    ASSERT_TRUE(OutputIs(Text(r), "\r\nPower Saving will be activated after 15 minutes with no keypress\r\n"
                                  "Installing Lunivar in Upper Memory Block (" +
                                      std::string(GetParam().kind) + " Segment ????, 512 Bytes)\r\n",
                         &places));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.stayedResident);
    uint16_t block = places.at(0);
    uint16_t image = uint16_t(block + HeaderParagraphs);
    EXPECT_EQ(pc.Vector(0x09), (FarPtr{image, Image::KeyboardHandler}));
    EXPECT_EQ(pc.Vector(0x1C), (FarPtr{image, Image::TimerHandler}));

    // The PSP is freed by the program's exit but its bytes are still those the header copied,
    // apart from the handle table entry of the redirected output, which the exit closed.
    std::vector<uint8_t> header = pc.Read(block, 0, HeaderParagraphs * 16);
    std::vector<uint8_t> psp = pc.Read(r.psp, 0, HeaderParagraphs * 16);
    header[0x19] = psp[0x19] = 0;
    EXPECT_EQ(header, psp);
    EXPECT_EQ(pc.PeekWord(block, 0), 0x20CD) << "the header does not start like a PSP";
    Settings s;
    s.timeoutTicks = 16380;
    s.hotkeyMask = 0x0003;
    EXPECT_EQ(pc.Read(uint16_t(block + HeaderParagraphs), 0, ImageSize), ExpectedImage(s, keyboardBefore, timerBefore, mouseBefore));

    std::vector<McbInfo> chain = pc.McbChain();
    const McbInfo* mcb = FindMcb(chain, uint16_t(block - 1));
    ASSERT_NE(mcb, nullptr) << "no control block in front of " << Hex(block);
    EXPECT_EQ(mcb->owner, block);
    EXPECT_GE(mcb->size, 32);
    EXPECT_EQ(mcb->name, "Lunivar");
    std::vector<uint8_t> name = pc.Read(uint16_t(block - 1), 8, 8);
    EXPECT_EQ(name, (std::vector<uint8_t>{'L', 'u', 'n', 'i', 'v', 'a', 'r', 0}));
    for (const McbInfo& m : chain)
        EXPECT_NE(m.owner, r.psp) << "block " << Hex(m.segment) << " still belongs to the program";

    EXPECT_EQ(pc.AllocStrategy(), strategyBefore);
    EXPECT_EQ(pc.UmbLinked(), linkBefore);
    std::map<uint16_t, uint16_t> held = XmsHeld(pc.XmsCalls());
    if (std::string(GetParam().kind) == "XMS") {
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held.begin()->first, block);
    } else {
        EXPECT_TRUE(held.empty());
    }
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), ControlBlockFields(block)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Machines, InstallUpperMemory,
    ::testing::Values(UpperCase{"DosUpperMemory", DosUmbPc, "DOS"},
                      UpperCase{"DosUpperMemoryLinkedAndBestFitAtBoot",
                                [] {
                                    Profile p = DosUmbPc();
                                    p.umbLinked = true;
                                    p.allocStrategy = 0x01;
                                    return p;
                                },
                                "DOS"},
                      UpperCase{"DosBoxLikeXmsBlocks", DosBoxPc, "XMS"}),
    [](const auto& info) { return std::string(info.param.name); });

// A driver's raw block: nothing stands in front of it that the program made, so it writes
// nothing there, whatever the paragraph holds, not even a control-block look-alike.
TEST(InstallUpperMemory, RawXmsBlockLeavesTheParagraphInFrontAlone)
{
    struct Front {
        const char* name;
        char signature;
        bool ownedByTheProgram;
        uint16_t size;
    };
    const Front fronts[] = {
        {"nothing", 0, false, 0},
        {"foreign control block", 'M', false, 0x40},
        {"control block of the program too small for the block", 'Z', true, 0x10},
    };
    for (const Front& f : fronts) {
        SCOPED_TRACE(f.name);
        Pc pc(XmsRawPc({{0xD000, 0x40}}));
        uint16_t psp = pc.Run("on").psp;   // the installing run gets the same PSP
        if (f.signature)
            PutMcb(pc, 0xCFFF, f.signature, f.ownedByTheProgram ? psp : 0x1234, f.size);
        std::vector<uint8_t> front = pc.Read(0xCFFF, 0, 16);
        FarPtr keyboardBefore = pc.Vector(0x09), timerBefore = pc.Vector(0x1C), mouseBefore = pc.Vector(0x74);

        RunResult r = pc.Run("t15 umb");

        ASSERT_EQ(r.psp, psp);
        uint16_t block = uint16_t(pc.Vector(0x09).segment - HeaderParagraphs);
        ASSERT_EQ(block, 0xD000) << "the driver was to grant the start of its only block";
        EXPECT_EQ(pc.Read(0xCFFF, 0, 16), front);
        EXPECT_EQ(pc.Read(block, 0, HeaderParagraphs * 16), pc.Read(psp, 0, HeaderParagraphs * 16));
        Settings s;
        s.timeoutTicks = 16380;
        EXPECT_EQ(pc.Read(uint16_t(block + HeaderParagraphs), 0, ImageSize), ExpectedImage(s, keyboardBefore, timerBefore, mouseBefore));
        EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
    }
}

class InstalledCopyWorks : public ::testing::TestWithParam<CopyMachine> {};

// The copy alone, through its own vectors: a key restarts the count, five tones sound in the
// last ten seconds of 60 seconds, the display suspends at tick 1092, a key brings it back at
// the next tick. The handlers write nothing outside their image.
TEST_P(InstalledCopyWorks, CountsWarnsSwitchesOffAndWakesOnAKey)
{
    Pc pc(GetParam().profile());
    Copy copy = Install(pc, std::string("t60s") + GetParam().umb);
    ASSERT_EQ(copy.block >= 0xA000, GetParam().Upper()) << "copy at " << Hex(copy.block);
    std::set<uint32_t> allowed = ControlBlockFields(copy.block);
    for (uint16_t i = 0; i < ImageSize; ++i)
        allowed.insert(Linear(copy.imageSegment(), i));

    pc.Key({0x1E, 0x9E});
    pc.Tick();
    uint64_t restart = pc.Ticks();
    ASSERT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 0);
    size_t tonesBefore = pc.Tones().size();
    pc.Tick(1091);
    EXPECT_EQ(pc.Monitor(), pcsim::Dpms::On);
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), pcsim::Dpms::Suspend);
    std::vector<uint64_t> toneTicks;
    for (size_t i = tonesBefore; i < pc.Tones().size(); ++i)
        toneTicks.push_back(pc.Tones()[i].startTick - restart);
    EXPECT_EQ(toneTicks, (std::vector<uint64_t>{938, 970, 1002, 1034, 1066}));

    pc.Key({0x1E, 0x9E});
    EXPECT_EQ(pc.Monitor(), pcsim::Dpms::Suspend);
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), pcsim::Dpms::On);
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 0);
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), allowed), "");
}

INSTANTIATE_TEST_SUITE_P(Copies, InstalledCopyWorks, ::testing::Values(Low, DosUpper, XmsRaw, DosBoxXms), MachineName);

const std::string Changed = "settings of the memory resident copy changed\r\n";

// The announcement of a time, with the short-time warning or without.
std::string Announced(const std::string& amount, bool shortTime)
{
    return "\r\nPower Saving will be activated after " + amount + " with no keypress\r\n" +
           (shortTime ? "Warning: this time is way to short for normal use!\a\r\n" : "");
}

class SecondInstall : public ::testing::TestWithParam<CopyMachine> {};

// A second installation finds the copy and gives it the new settings: no second copy, no
// memory lines, the found line and the change line, exit code 0; the copy's fields are the
// new ones and its count starts afresh, active again even if it was off. Only the fields
// up to WarningPhase are written.
TEST_P(SecondInstall, ChangesTheSettingsOfTheCopyInMemory)
{
    Pc pc(GetParam().profile());
    Copy copy = Install(pc, std::string("t60s") + GetParam().umb);
    pc.Tick(30);
    ASSERT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), FoundLine(copy.block) + "memory resident copy de-activated\r\n"));
    std::vector<Region> chain = Regions(pc.McbChain());
    FarPtr keyboard = pc.Vector(0x09), timer = pc.Vector(0x1C);

    RunResult r = pc.Run(std::string("t5 kcl nobeep") + GetParam().umb, Redirected());

    EXPECT_TRUE(OutputIs(Text(r), Announced("5 minutes", false) + FoundLine(copy.block) + Changed));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.stayedResident);
    EXPECT_EQ(Regions(pc.McbChain()), chain);
    EXPECT_EQ(pc.Vector(0x09), keyboard);
    EXPECT_EQ(pc.Vector(0x1C), timer);
    lunivar::Settings fields = lunivar::ReadSettings(pc, copy.imageSegment());
    EXPECT_EQ(fields, (lunivar::Settings{5460, 0x0102, 1}));
    EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::Active), 1);
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 0);
    std::set<uint32_t> written;
    for (uint16_t j = 0; j <= Image::WarningPhase; ++j)
        written.insert(Linear(copy.imageSegment(), j));
    EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), written));
    EXPECT_TRUE(OutputIs(Text(pc.Run("unload", Redirected())), FoundLine(copy.block) + Unloaded));
    EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    EXPECT_EQ(Regions(pc.McbChain()), Regions(copy.chainBefore));
}

// t15, then t1s: one copy, which switches off after one second; a key brings the display
// back; OFF holds it on; one UNLOAD leaves the chain and the vectors as before t15.
TEST_P(SecondInstall, ShorterTimeSwitchesOffThenOneUnloadRestoresEverything)
{
    Pc pc(GetParam().profile());
    std::vector<Region> chain = Regions(pc.McbChain());
    Sync start = ReadSync(pc);
    Copy copy = Install(pc, std::string("t15") + GetParam().umb);

    RunResult second = pc.Run(std::string("t1s") + GetParam().umb, Redirected());

    EXPECT_TRUE(OutputIs(Text(second), Announced("1 seconds", true) + FoundLine(copy.block) + Changed));
    pc.Tick(17);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.Key({0x1E, 0x9E});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(ReadSync(pc), start);
    EXPECT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), FoundLine(copy.block) + "memory resident copy de-activated\r\n"));
    pc.Tick(60);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_TRUE(OutputIs(Text(pc.Run("unload", Redirected())), FoundLine(copy.block) + Unloaded));
    EXPECT_EQ(Regions(pc.McbChain()), chain);
    EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
    EXPECT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), NotInstalled));
}

// A copy that holds the display off when the new settings come: the display comes back first.
TEST_P(SecondInstall, ADarkCopyIsWokenFirst)
{
    Pc pc(GetParam().profile());
    Sync start = ReadSync(pc);
    Copy copy = Install(pc, std::string("t1s") + GetParam().umb);
    pc.Tick(18);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);

    RunResult r = pc.Run("t2s", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), Announced("2 seconds", true) + FoundLine(copy.block) + Changed));
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(ReadSync(pc), start);
    pc.Tick(35);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.Key({0x1E, 0x9E});
    pc.Tick();
    EXPECT_EQ(ReadSync(pc), start);
}

// The lines about memory belong to a run that places a copy: a second installation loaded
// high, or asking for upper memory where there is no driver, writes none of them.
TEST(SecondInstallLines, NoMemoryLinesWhenACopyIsFound)
{
    struct Row {
        const char* name;
        bool loadHigh;
        const char* tail;
    };
    for (const Row& row : {Row{"loaded high", true, "t60s umb"}, Row{"no driver", false, "t60s umb debug"}}) {
        SCOPED_TRACE(row.name);
        Profile p = row.loadHigh ? DosUmbPc() : PlainPc();
        p.loadHigh = row.loadHigh;
        Pc pc(p);
        Copy copy = Install(pc, "t30s");

        RunResult r = pc.Run(row.tail, Redirected());

        EXPECT_TRUE(OutputIs(Text(r), Announced("60 seconds", true) + FoundLine(copy.block) + Changed));
        EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::TimeoutTicks), 1092);
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, SecondInstall, ::testing::Values(Low, DosUpper, DosBoxXms, XmsRaw, XmsOnly),
                         MachineName);

// The last lines of an upper installation go out before the vectors change: when the output
// fails there, the run ends with its run-time error, nothing is hooked, and the block is given
// back (to DOS or to the driver).
TEST(InstallFailingOutput, AFailingLastWriteLeavesNoLiveCopyAndNoBlock)
{
    for (const CopyMachine& m : {DosUpper, DosBoxXms, XmsRaw}) {
        SCOPED_TRACE(m.name);
        size_t length;
        {
            Pc probe(m.profile());
            length = probe.Run("t60s umb", Redirected()).output.size();
        }
        Pc pc(m.profile());
        std::vector<Region> chain = Regions(pc.McbChain());
        std::vector<UmbBlock> pool = pc.XmsFreeUmbs();
        FarPtr keyboard = pc.Vector(0x09), timer = pc.Vector(0x1C);
        RunOptions o = Redirected();
        o.diskSpace = length - 1;

        RunResult r = pc.Run("t60s umb", o);

        EXPECT_EQ(r.exitCode, 101) << r.failure;
        EXPECT_EQ(pc.Vector(0x09), keyboard);
        EXPECT_EQ(pc.Vector(0x1C), timer);
        EXPECT_EQ(Regions(pc.McbChain()), chain);
        if (!m.profile().xms.dosBlocks) {   // there the chain holds the driver's blocks
            EXPECT_EQ(Paragraphs(pc.XmsFreeUmbs()), Paragraphs(pool));
        }
    }
}

// Ctrl-Break between the first vector write of a low installation and its staying resident:
// the run stays resident with a live copy, whatever DOS call the break comes before.
TEST(InstallBreak, NoAbortEndsALowInstallationOnceItsVectorsAreSet)
{
    using namespace hostile;
    const Kind& k = KindNamed("InstallLow");
    Reference ref = Clean(k, true);
    std::vector<uint8_t> image = Template();
    size_t first = FirstCall(ref.run, 0x2509), last = FirstCall(ref.run, 0x3100, 0xFF00);
    ASSERT_LT(first, last);
    for (size_t n = first; n <= last; ++n) {
        SCOPED_TRACE("Ctrl-Break before DOS call " + std::to_string(n) + ", AX " + Hex(ref.run.dosCallAx[n]));
        Broken b(k, n);
        EXPECT_TRUE(b.run.stayedResident) << "termination type " << b.run.terminationType;
        EXPECT_TRUE(LiveCopy(b.pc, Capture(b.pc), image).has_value());
        EXPECT_TRUE(Lives(b.pc));
    }
}

// Ctrl-Break between the grant of an upper block and the hooks: the block goes back.
TEST(InstallBreak, ABreakDuringAnUpperInstallationGivesTheBlockBack)
{
    using namespace hostile;
    for (const char* name : {"InstallDosUpper", "InstallXmsDosBox", "InstallXmsRaw", "InstallXms2K"}) {
        const Kind& k = KindNamed(name);
        Reference ref = Clean(k, true);
        size_t hooks = FirstCall(ref.run, 0x2509);
        for (size_t n = 0; n < hooks; ++n) {
            SCOPED_TRACE(std::string(name) + ": Ctrl-Break before DOS call " + std::to_string(n) + ", AX " +
                         Hex(ref.run.dosCallAx[n]));
            Broken b(k, n);
            State after = Capture(b.pc);
            if (b.run.exitCode == 0 && b.run.terminationType == 0)
                continue;  // the break came too late to stop it: installed
            EXPECT_EQ(after.regions, b.before.regions);
            EXPECT_EQ(after.xmsHeld, b.before.xmsHeld);
            EXPECT_TRUE(after.keyboard == b.before.keyboard && after.timer == b.before.timer);
        }
    }
}

}  // namespace
