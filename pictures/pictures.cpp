// The documentation's pictures: screens of the real LUNIVAR.EXE and the timeline of one
// countdown, all from runs on the simulated PC, so they show what the program does today.
#include "pictures/pictures.h"

#include <cstdio>
#include <fstream>

namespace pictures {

using namespace pcsim;

namespace {

// One timer tick is the PIT's 65536 counts at 1193182 Hz, about 0.0549 s, so 18.2 ticks make a
// second.
constexpr double TickSeconds = 65536.0 / 1193182.0;
// The make code 39h, then the break code, which is the same with bit 7 set: press and release
// together.
const std::vector<uint8_t> SpaceKey = {0x39, 0xB9};

std::string Trimmed(std::string s)
{
    // For a string of blanks only, find_last_not_of gives npos; adding 1 wraps to 0, so the whole
    // string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Each conversion in `format` must be a floating one, since only doubles are passed; whole numbers
// use %.0f. Unused trailing arguments do no harm. Output beyond 159 characters is cut without a
// sign, so keep the pieces short and append strings outside.
std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0)
{
    char text[160];
    snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

}  // namespace

RunResult TypeCommand(Pc& pc, const std::string& tail, const std::function<void(Pc&)>& atWait,
                      const RunOptions& options)
{
    pc.ConsoleWrite("C:\\>LUNIVAR" + (tail.empty() ? "" : " " + tail) + "\r\n");
    pc.SetWaitHandler([&](Pc& p) {
        // The callback goes before the key, so it sees the screen as it stands while the program
        // waits.
        if (atWait)
            atWait(p);
        p.KeyOnWait(SpaceKey);
        return true;
    });
    RunResult r = pc.Run(tail, options);
    // The handler holds references to this call's arguments, so it must not outlive the call.
    pc.SetWaitHandler(nullptr);
    return r;
}

uint64_t CursorLine(const Pc& pc) { return pc.ScreenScrolls() + uint64_t(pc.CursorRow()); }

std::vector<std::string> LinesSince(const Pc& pc, uint64_t from)
{
    std::vector<std::string> lines;
    uint64_t scrolls = pc.ScreenScrolls(), last = CursorLine(pc);
    std::vector<std::string> gone = pc.ScrolledOff(from);
    for (uint64_t n = from; n <= last; ++n) {
        if (n < scrolls)
            lines.push_back(Trimmed(n - from < gone.size() ? gone[size_t(n - from)] : ""));
        else
            lines.push_back(Trimmed(pc.ScreenLine(int(n - scrolls))));
    }
    if (!lines.empty() && lines.back().empty() && pc.CursorCol() == 0)
        lines.pop_back();
    return lines;
}

Picture HelpScreen(const Font& font)
{
    Pc pc;
    Picture shot;
    bool taken = false;
    TypeCommand(pc, "", [&](Pc& p) {
        // The handler runs at every key wait, and the spaces carry the program past the first; the
        // flag keeps later screens from replacing the picture.
        if (!taken)
            shot = RenderScreen(p, font);
        taken = true;
    });
    return shot;
}

Picture InstallScreen(const Font& font)
{
    Pc pc(Profile::Dos622());
    TypeCommand(pc, "t15 umb");
    pc.ConsoleWrite("\r\nC:\\>");  // COMMAND.COM's line end and prompt after the run
    return RenderScreen(pc, font);
}

// Runs the whole countdown first, storing one monitor sample a tick, and only then draws from the
// samples. Each error return comes before `svg` is touched, so a failure leaves the caller's
// string as it was.
bool TimelineSvg(std::string& svg, std::string& error, const std::string& program)
{
    Pc pc;
    RunOptions o;
    o.program = program;
    RunResult installed = pc.Run("t30s", o);
    if (!installed.stayedResident) {
        error = "LUNIVAR t30s did not stay resident (exit code " + std::to_string(installed.exitCode) +
                (installed.failure.empty() ? "" : ", " + installed.failure) + ")";
        return false;
    }
    const uint64_t start = pc.Ticks();
    // The monitor's state after each tick, from the installation on.
    std::vector<Dpms> monitor;
    // All time after the installation must pass through here: a sample's index serves as its time,
    // and a tick made elsewhere would shift the monitor bars against the tones, which are placed
    // by the machine's own tick count.
    auto tick = [&] {
        pc.Tick();
        monitor.push_back(pc.Monitor());
    };
    // A copy that never switches off, or never back on, ends the picture with a message: twice
    // the countdown for the switch-off, a second for the key's tick.
    const size_t darkBy = size_t(60 / TickSeconds), backBy = size_t(1 / TickSeconds);
    // The emptiness test must come first, as back() needs at least one sample.
    while (monitor.empty() || monitor.back() == Dpms::On) {
        if (monitor.size() == darkBy) {
            error = "LUNIVAR t30s: the monitor still on 60 s after the installation";
            return false;
        }
        tick();
    }
    const size_t off = monitor.size() - 1;
    for (int i = 0; i < 146; ++i)  // eight seconds of a dark display
        tick();
    // Index of the first sample taken after the key, which is pressed between two ticks.
    const size_t key = monitor.size();
    pc.Key(SpaceKey);
    while (monitor.back() != Dpms::On) {
        if (monitor.size() == key + backBy) {
            error = "LUNIVAR t30s: the monitor still dark a second after a key";
            return false;
        }
        tick();
    }
    const size_t on = monitor.size() - 1;
    // About two seconds more, so the lit display shows at the right end of the picture.
    for (int i = 0; i < 37; ++i)
        tick();

    auto seconds = [](double ticks) { return ticks * TickSeconds; };
    const double end = seconds(double(monitor.size()));
    const double left = 130, width = 640, top = 54;
    // Maps 0 to `end` seconds onto 130 to 770 across; a duration becomes a width by subtracting
    // `left` from the result.
    auto x = [&](double s) { return left + s / end * width; };
    const double laneMonitor = top, laneTones = top + 46, laneKeys = top + 92, axis = top + 132;

    svg.clear();
    svg += Format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                  "font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"13\">\n",
                  left + width + 30, axis + 44);
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += Format("<text x=\"%.0f\" y=\"24\" font-size=\"15\" font-weight=\"bold\">LUNIVAR t30s: one countdown on "
                  "the simulated PC</text>\n", left);
    for (auto [y, name] : {std::pair{laneMonitor, "monitor (DPMS)"}, {laneTones, "warning tones"}, {laneKeys, "keyboard"}})
        svg += Format("<text x=\"12\" y=\"%.0f\">", y + 19) + name + "</text>\n";

    // Monitor lane: a bar for each stretch of one state.
    size_t from = 0;
    // Runs one past the last sample so that the final stretch is closed too. For on, on,
    // suspended, i = 2 draws samples 0 to 1 and i = 3 draws sample 2.
    for (size_t i = 1; i <= monitor.size(); ++i) {
        if (i < monitor.size() && monitor[i] == monitor[from])
            continue;
        bool lit = monitor[from] == Dpms::On;
        double a = x(seconds(double(from))), b = x(seconds(double(i)));
        svg += Format("<rect x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" height=\"28\" ", a, laneMonitor, b - a) +
               "fill=\"" + (lit ? "#5bb85b" : "#303030") + "\"/>\n";
        svg += Format("<text x=\"%.1f\" y=\"%.0f\" ", a + 6, laneMonitor + 19) + "fill=\"" +
               (lit ? "#000000" : "#ffffff") + "\">" + (lit ? "on" : "suspended") + "</text>\n";
        from = i;
    }

    // Tones: each as long as it sounded, at least a hairline.
    const std::vector<Tone>& tones = pc.Tones();
    for (const Tone& t : tones) {
        double a = x(seconds(double(t.startTick - start))), w = x(seconds(double(t.lengthTicks))) - left;
        svg += Format("<rect x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" height=\"28\" fill=\"#d9822b\"/>\n", a, laneTones,
                      w < 2 ? 2 : w);
    }
    // The spacing is measured between the starts of the first two tones, so at least two are
    // needed.
    if (tones.size() >= 2) {
        double gap = seconds(double(tones[1].startTick - tones[0].startTick));
        double first = x(seconds(double(tones.front().startTick - start)));
        // Format takes four numbers at most, so the spacing goes through a second call.
        svg += Format("<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"end\">%.0f tones of %.0f Hz, ", first - 8,
                      laneTones + 19, double(tones.size()), tones[0].Hz()) +
               Format("%.2f s apart</text>\n", gap);
    }

    // The key: its press is swallowed, its release wakes the display at the next tick.
    double k = x(seconds(double(key)));
    svg += Format("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#2b6cd9\" stroke-width=\"3\"/>\n", k,
                  laneKeys, k, laneKeys + 28);
    // Sample `on` is taken at the end of its tick, hence the 1: a display lit by the first tick
    // after the key gives on = key and a delay of one tick, 0.05 s.
    svg += Format("<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"end\">a key: the picture is back %.2f s later</text>\n",
                  k - 8, laneKeys + 19, seconds(double(on + 1 - key)));

    // Time axis.
    svg += Format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"#000000\"/>\n", left, axis,
                  left + width, axis);
    for (int s = 0; s <= int(end); s += 5) {
        svg += Format("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#000000\"/>\n", x(s), axis, x(s),
                      axis + 6);
        svg += Format("<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%.0f</text>\n", x(s), axis + 21, s);
    }
    svg += Format("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">seconds after the installation "
                  "(the vertical sync stops at %.2f s)</text>\n", left + width, axis + 40, seconds(double(off + 1)));
    svg += "</svg>\n";
    return true;
}

bool MakePictures(const std::string& dir, const std::string& fontPath, std::string& error)
{
    Font font;
    if (!LoadFont(fontPath, font, error))
        return false;
    // Files are written one after another, so a later failure leaves the earlier pictures in
    // `dir`.
    if (!WritePng(dir + "/help.png", HelpScreen(font), error) ||
        !WritePng(dir + "/install.png", InstallScreen(font), error))
        return false;
    std::string timeline;
    if (!TimelineSvg(timeline, error))
        return false;
    std::ofstream svg(dir + "/timeline.svg", std::ios::binary);
    svg << timeline;
    // A stream that failed to open or to write stays failed, so this one test after the flush
    // covers both.
    if (!svg.flush()) {
        error = "cannot write " + dir + "/timeline.svg";
        return false;
    }
    return true;
}

}  // namespace pictures
