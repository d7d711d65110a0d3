// The hostile PC's checks, shared by the sampled forms in the test suite and by the full
// sweep, fuzz and soak programs: run kinds, the machine state a run may leave, and what must
// hold after every run whatever interrupted it.
#include "kit/hostile.h"

#include "kit/programs.h"

#include <stdexcept>

namespace hostile {

const char* Name(Trigger t)
{
    switch (t) {
    case Trigger::Tick: return "Tick";
    case Trigger::Key: return "Key";
    case Trigger::Mouse: return "Mouse";
    case Trigger::BreakOn: return "BreakOn";
    case Trigger::BreakOff: return "BreakOff";
    }
    return "?";
}

namespace {

// A failed installation is recorded without stopping the setup, so later checks then run on a
// machine that lacks the copy.
void InstallFirst(Pc& pc, const std::string& tail)
{
    RunResult r = pc.Run(tail);
    if (r.exitCode != 0)
        ADD_FAILURE() << "setting up with \"" << tail << "\": " << r.failure;
}

// A copy that has switched the display off: 1 second and 18 ticks.
void DarkCopy(Pc& pc, const std::string& tail)
{
    InstallFirst(pc, tail);
    pc.Tick(18);
    if (pc.Monitor() == Dpms::On)
        ADD_FAILURE() << "the copy did not switch the display off";
}

// A PS/2 mouse driver, set up through the BIOS as CTMOUSE is, resident below what follows.
void MouseDriver(Pc& pc, const std::string& tail = "")
{
    RunOptions o;
    o.program = TestProgram("MOUSEDRV.COM");
    RunResult r = pc.Run(tail, o);
    if (!r.stayedResident)
        ADD_FAILURE() << "the mouse driver did not install: " << r.output << r.failure;
}

// Three ticks of a program asleep in HLT while the copy's handlers work: the timer runs, a key
// is pressed and let go, and three mouse packets come between, so that every instruction of the
// copy's handlers, and of the BIOS's and the driver's, is a place of the sweep.
RunOptions Asleep()
{
    RunOptions o;
    o.program = TestProgram("SLEEP.COM");
    o.timer = true;
    o.arrivals = {{5, pcsim::Device::Keyboard, {0x1E}},       {12, pcsim::Device::Aux, pcsim::MouseBytes(6, 0)},
                  {40, pcsim::Device::Keyboard, {0x9E}},      {70, pcsim::Device::Aux, pcsim::MouseBytes(0, 0, 1)},
                  {110, pcsim::Device::Aux, pcsim::MouseBytes(-3, 2)}};
    return o;
}

// An inactive copy, and the display switched off beside it by `tail`.
void Inactive(Pc& pc, const std::string& tail)
{
    InstallFirst(pc, "t15");
    InstallFirst(pc, "off");
    InstallFirst(pc, tail);
}

std::vector<Kind> MakeKinds()
{
    auto none = [](Pc&) {};
    auto low = [](Pc& pc) { InstallFirst(pc, "t15"); };
    auto high = [](Pc& pc) { InstallFirst(pc, "t15 umb"); };
    return {
        {"InstallLow", Low.profile, none, "t15"},
        {"InstallDosUpper", DosUpper.profile, none, "t15 umb"},
        {"InstallXmsDosBox", DosBoxXms.profile, none, "t15 umb"},
        {"InstallXms2K", Emm386Raw.profile, none, "t15 umb"},
        {"InstallXmsRaw", XmsRaw.profile, none, "t15 umb"},
        {"SecondInstall", Low.profile, low, "t5"},
        {"SecondInstallHigh", DosUpper.profile, high, "t5 umb"},
        {"Off", Low.profile, low, "off"},
        {"On", Low.profile, [](Pc& pc) { InstallFirst(pc, "t15"); InstallFirst(pc, "off"); }, "on"},
        {"OffDark", Low.profile, [](Pc& pc) { DarkCopy(pc, "t1s"); }, "off"},
        {"UnloadLow", Low.profile, low, "unload"},
        {"UnloadDosUpper", DosUpper.profile, high, "unload"},
        {"UnloadXmsRaw", XmsRaw.profile, high, "unload"},
        {"UnloadDark", DosUpper.profile, [](Pc& pc) { DarkCopy(pc, "t1s umb"); }, "unload"},
        {"NowWithKey", Low.profile, [](Pc& pc) { pc.KeyOnWait({0x39, 0xB9}); }, "now"},
        // A display that `now nowait` left dark, and each run that must bring it back: `now`
        // with its key, ON, OFF, a second installation beside an inactive copy (the run
        // switched off itself), UNLOAD of an active copy (which took the display over and
        // holds it off), an installation; and `now nowait` writing into an active copy.
        {"NowAfterNoWait", Low.profile, [](Pc& pc) { InstallFirst(pc, "now both nowait"); pc.KeyOnWait({0x39, 0xB9}); },
         "now"},
        {"OnAfterNoWait", Low.profile, [](Pc& pc) { Inactive(pc, "now nowait"); }, "on"},
        {"OffAfterNoWait", Low.profile, [](Pc& pc) { Inactive(pc, "now blank nowait"); }, "off"},
        {"SecondInstallAfterNoWait", Low.profile, [](Pc& pc) { Inactive(pc, "now both nowait"); }, "t5"},
        {"UnloadAfterNoWait", DosUpper.profile,
         [](Pc& pc) { InstallFirst(pc, "t15 umb"); InstallFirst(pc, "now nowait"); pc.Tick(); }, "unload"},
        {"InstallAfterNoWait", Low.profile, [](Pc& pc) { InstallFirst(pc, "now nowait"); }, "t15"},
        {"NoWaitBesideACopy", Low.profile, low, "now nowait"},
        // Asking must leave a dark copy in upper memory as it found it, wherever it is cut short.
        {"StatusDark", DosUpper.profile, [](Pc& pc) { DarkCopy(pc, "t1s umb"); }, "status"},
        // The copy's handlers at work beside a mouse driver, on the PS/2 BIOS's mouse and on the
        // emulator's, whose INT 74h enables interrupts at once; and UNLOAD once a program that
        // came after the copy has taken INT 74h.
        {"HandlersMouse", Low.profile, [](Pc& pc) { MouseDriver(pc); InstallFirst(pc, "t15"); }, "3", Asleep},
        {"HandlersMouseDark", Low.profile, [](Pc& pc) { MouseDriver(pc); DarkCopy(pc, "t1s"); }, "3", Asleep},
        {"HandlersMouseEmulator", DosBoxXms.profile, [](Pc& pc) { MouseDriver(pc); InstallFirst(pc, "t15"); }, "3",
         Asleep},
        {"UnloadMouseTaken", Low.profile, [](Pc& pc) { InstallFirst(pc, "t15"); MouseDriver(pc, "h"); }, "unload"},
    };
}

bool DocumentedExit(int code)
{
    return code == 0 || code == 1 || code == 2 || code == 3 || code == 101 || code == 201 || code == 207 ||
           code == 215 || code == 255;
}

// A display that was dark before the run stays so where the run ended before it could give the
// picture back; the next `now` and its key must then bring it back.
bool NowBringsItBack(Pc& pc)
{
    pc.KeyOnWait({0x39, 0xB9});
    RunResult r = pc.Run("now");
    return r.exitCode == 0 && pc.Monitor() == Dpms::On;
}

}  // namespace

const std::vector<Kind>& Kinds()
{
    // The list is built at the first call and lives until the program ends, so the references
    // KindNamed hands out stay valid.
    static const std::vector<Kind> kinds = MakeKinds();
    return kinds;
}

const Kind& KindNamed(const std::string& name)
{
    for (const Kind& k : Kinds())
        if (k.name == name)
            return k;
    throw std::runtime_error("no kind " + name);
}

RunOptions OptionsOf(const Kind& k) { return k.options ? k.options() : RunOptions(); }

State Capture(const Pc& pc)
{
    return State{pc.Vector(0x09), pc.Vector(0x1C), pc.Vector(0x74), Regions(pc.McbChain()), XmsHeld(pc.XmsCalls())};
}

std::optional<uint16_t> LiveCopy(const Pc& pc, const State& s, const std::vector<uint8_t>& image)
{
    if (s.keyboard.segment != s.timer.segment || s.keyboard.offset != Image::KeyboardHandler ||
        s.timer.offset != Image::TimerHandler || !(s.mouse == FarPtr{s.keyboard.segment, Image::MouseHandler}))
        return std::nullopt;
    uint16_t block = uint16_t(s.keyboard.segment - HeaderParagraphs);
    int differences = 0;
    std::vector<uint8_t> now = pc.Read(s.keyboard.segment, 0, image.size());
    for (size_t i = 0; i < image.size(); ++i)
        differences += now[i] != image[i];
    if (differences >= MatchThreshold)
        return std::nullopt;
    if (s.xmsHeld.count(block))
        return block;
    for (const McbInfo& m : pc.McbChain())
        if (m.owner != 0 && uint32_t(m.segment) < block && block < uint32_t(m.segment) + 1 + m.size)
            return block;
    return std::nullopt;
}

namespace {

Profile WithBreak(const Kind& k, bool breakOn)
{
    Profile p = k.profile();
    p.breakOn = breakOn;
    return p;
}

}  // namespace

Prepared::Prepared(const Kind& k, bool breakOn, bool expectFailures) : pc(WithBreak(k, breakOn))
{
    pc.ExpectFailures(expectFailures);
    k.setup(pc);
    before = Capture(pc);
}

Reference Clean(const Kind& k, bool breakOn)
{
    Prepared m(k, breakOn, false);
    Reference ref;
    ref.before = m.before;
    ref.darkBefore = m.pc.Monitor() != Dpms::On;
    ref.run = m.pc.Run(k.tail, OptionsOf(k));
    ref.after = Capture(m.pc);
    for (const pcsim::StrayWrite& w : m.pc.StrayWrites())
        ref.strays.insert(w.address);
    for (const pcsim::ForeignBlockCall& f : m.pc.ForeignBlockCalls())
        ref.foreign.insert(f.segment);
    return ref;
}

std::vector<std::string> Violations(Pc& pc, const RunResult& r, const State& before, const Reference& ref,
                                    const std::vector<uint8_t>& image)
{
    std::vector<std::string> v;
    if (!r.failure.empty())
        v.push_back("the run failed: " + r.failure);
    else if (r.terminationType != 1 && !DocumentedExit(r.exitCode))
        v.push_back("exit code " + std::to_string(r.exitCode));
    State after = Capture(pc);
    std::optional<uint16_t> copy = LiveCopy(pc, after, image);
    auto pair = [&](const State& s) { return after.keyboard == s.keyboard && after.timer == s.timer; };
    if (!(after.mouse == before.mouse) && !(after.mouse == ref.after.mouse) &&
        !(copy && after.mouse.segment == after.keyboard.segment))
        v.push_back("vector 74h " + Hex(after.mouse.segment) + ":" + Hex(after.mouse.offset) +
                    " leads neither to the live copy nor where it led before or after the undisturbed run");
    if (!pair(before) && !pair(ref.after) && !copy)
        v.push_back("vectors 09h " + Hex(after.keyboard.segment) + ":" + Hex(after.keyboard.offset) + " and 1Ch " +
                    Hex(after.timer.segment) + ":" + Hex(after.timer.offset) +
                    " lead neither to one live copy nor where they led before or after the undisturbed run");
    if (!(after.regions == before.regions) && !(after.regions == ref.after.regions))
        v.push_back("the memory control block chain is neither as before nor as the undisturbed run left it");
    for (const auto& held : after.xmsHeld)
        if (!before.xmsHeld.count(held.first) && !(copy && *copy == held.first))
            v.push_back("XMS block " + Hex(held.first) + " is held and no copy uses it");
    if ((pc.Port61() & 3) == 3)
        v.push_back("the speaker is on");
    for (const pcsim::StrayWrite& w : pc.StrayWrites())
        if (!ref.strays.count(w.address)) {
            v.push_back("stray write " + Hex5(w.address) + " by " + Hex(w.by.segment) + ":" + Hex(w.by.offset));
            break;
        }
    for (const pcsim::ForeignBlockCall& f : pc.ForeignBlockCalls())
        if (!ref.foreign.count(f.segment))
            v.push_back("DOS call " + Hex(f.function) + " on block " + Hex(f.segment) + " of another program");
    // The machine must live on: ticks and a key, and the display comes back with the key.
    ::testing::AssertionResult lives = Lives(pc);
    if (!lives)
        v.push_back(std::string("the next tick or key failed: ") + lives.message());
    else if (pc.Monitor() != Dpms::On && !(ref.darkBefore && NowBringsItBack(pc)))
        v.push_back("the display stays off after a key");
    return v;
}

Injection InjectionAt(Trigger t, uint64_t at)
{
    Injection i;
    switch (t) {
    case Trigger::Tick: i.event = Event::Tick; i.afterInstruction = at; break;
    case Trigger::Key: i.event = Event::Key; i.afterInstruction = at; i.scanCode = 0x1E; break;
    case Trigger::Mouse: i.event = Event::Mouse; i.afterInstruction = at; i.scanCode = 0x08; break;
    default: i.event = Event::CtrlBreak; i.atDosCall = at; break;
    }
    return i;
}

void Raise(Pc& pc, Trigger t)
{
    switch (t) {
    case Trigger::Tick: pc.Raise(Event::Tick); break;
    case Trigger::Key: pc.Raise(Event::Key, 0x1E); break;
    case Trigger::Mouse: pc.Raise(Event::Mouse, 0x08); break;
    default: pc.Raise(Event::CtrlBreak); break;
    }
}

std::vector<std::string> SweepOne(const Kind& k, Trigger t, uint64_t at, const Reference& ref,
                                  const std::vector<uint8_t>& image)
{
    Prepared m(k, t == Trigger::BreakOn);
    RunOptions o = OptionsOf(k);
    o.inject = {InjectionAt(t, at)};
    RunResult r = m.pc.Run(k.tail, o);
    return Violations(m.pc, r, m.before, ref, image);
}

uint64_t Places(const Reference& ref, Trigger t)
{
    return t == Trigger::Tick || t == Trigger::Key || t == Trigger::Mouse ? ref.run.instructions : ref.run.dosCalls;
}

// With mask FF00h, an ax of 4C00h also finds 4C01h; bits of ax outside the mask would prevent any
// match. Without a match the test fails and the result is one past the last index, so check before
// indexing with it.
size_t FirstCall(const RunResult& r, uint16_t ax, uint16_t mask)
{
    for (size_t i = 0; i < r.dosCallAx.size(); ++i)
        if ((r.dosCallAx[i] & mask) == ax)
            return i;
    ADD_FAILURE() << "no DOS call " << Hex(ax) << " in the run";
    return r.dosCallAx.size();
}

Broken::Broken(const Kind& k, uint64_t n) : Prepared(k, true)
{
    RunOptions o = OptionsOf(k);
    o.inject = {InjectionAt(Trigger::BreakOn, n)};
    run = pc.Run(k.tail, o);
}

::testing::AssertionResult Lives(Pc& pc)
{
    size_t failures = pc.Failures().size();
    pc.Tick(6);   // past the hold after a hotkey, which `now nowait` beside a copy starts too
    pc.Key({0x1E, 0x9E});
    pc.Tick(2);
    pc.MousePacket(2, 0);
    if (pc.Failures().size() == failures)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << pc.Failures().back();
}

}  // namespace hostile
