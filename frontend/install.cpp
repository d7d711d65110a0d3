// Installation: VGA check, the choice of memory, the announcement, the copy and the hooks.
#include "frontend/install.h"
#include "frontend/copy.h"
#include "frontend/display.h"
#include "memory/dosumb.h"
#include "memory/mcb.h"
#include "memory/xms.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/farmem.h"
#include "platform/runtime.h"
#include "frontend/template.h"
#include "frontend/vectors.h"

namespace {

const char BlockName[8] = {'L', 'u', 'n', 'i', 'v', 'a', 'r', 0};

void WriteWarning(const char* text)
{
    WriteText(text);
    BellLineEnd();
}

// The resident handlers run the moment a vector points at them, so the copy is complete first,
// and 09h comes before 1Ch and 74h.
void HookVectors(uint16_t imageSegment)
{
    for (uint8_t i = 0; i < MonitorVectorCount; ++i)
        SetMonitorVector(i, FarPointer{HandlerEntry(i), imageSegment});
}

void NameBlock(uint16_t block)
{
    for (uint8_t i = 0; i < 8; ++i)
        PokeByte(uint16_t(block - 1), uint16_t(Mcb::Name + i), uint8_t(BlockName[i]));
}

// An XMS driver may hand out a DOS memory block owned by this run (DOSBox does); DOS would free
// it, live handlers and all, when the run ends. Where a control block of ours really stands in
// front of the block, the block is made its own owner as DOS blocks are; elsewhere nothing
// outside the granted block is touched.
bool AdoptXmsBlock(uint16_t block, uint16_t paragraphs)
{
    uint16_t mcb = uint16_t(block - 1);
    uint8_t signature = PeekByte(mcb, Mcb::Signature);
    if ((signature != Mcb::Middle && signature != Mcb::Last) || PeekWord(mcb, Mcb::Owner) != ProgramPsp ||
        PeekWord(mcb, Mcb::Size) < paragraphs)
        return false;
    PokeWord(mcb, Mcb::Owner, block);
    return true;
}

uint16_t upperTarget;
bool upperFromXms;

void GiveBackUpperBlock()
{
    if (upperFromXms) {
        XmsReleaseUmb(upperTarget);
    } else {
        bool ok;
        DosFree(upperTarget, ok);
    }
}

// The copy's far jumps lead to the vectors it finds now.
void CaptureVectors()
{
    for (uint8_t i = 0; i < MonitorVectorCount; ++i)
        SetTemplateVector(i, GetMonitorVector(i));
    // The copy's tick counts a byte in the keyboard controller's latch that its own handler
    // never saw; the one there now (the key that started this run) is no news. A byte that
    // still waits for its interrupt is not taken.
    if (!(InByte(0x64) & 0x01))
        SetTemplateLastKeyByte(InByte(0x60));
}

[[noreturn]] void InstallUpper(uint16_t block, bool fromXms, uint32_t bytes)
{
    upperTarget = block;
    upperFromXms = fromXms;
    {
        // From the announcement until the copy is live, a break or a failing output that ends
        // the run gives the block back instead of leaving it allocated for a copy nobody hooked.
        ExitCleanupScope giveBack(GiveBackUpperBlock);
        WriteText("Installing Lunivar in Upper Memory Block (");
        WriteText(fromXms ? "XMS" : "DOS");
        WriteText(" Segment ");
        WriteHexWord(block);
        WriteText(", ");
        WriteNumber(bytes);
        WriteLine(" Bytes)");
        CaptureVectors();
        // The last lines go out before the copy is live: an output that fails now ends the run
        // with its run-time error, and the block goes back.
        CloseOutput();
    }
    if (!fromXms || AdoptXmsBlock(block, BlockParagraphs))
        NameBlock(block);
    FarCopy(block, 0, ProgramPsp, 0, HeaderParagraphs * 16);
    FarCopy(uint16_t(block + HeaderParagraphs), 0, OwnSegment(), 0, ImageSize);
    HookVectors(uint16_t(block + HeaderParagraphs));
    EndRun(0);
}

}  // namespace

const char ActivatedAfter[] = "Power Saving will be activated after ";
const char WindowsRunsLine[] = "The display is not switched off while Windows runs";

void WriteTimeoutLine(uint16_t amount, bool inSeconds, const char* lead)
{
    WriteText(lead);
    WriteNumber(amount);
    WriteText(inSeconds ? " seconds" : " minutes");
    WriteLine(" with no keypress");
}

void RequireVga()
{
    DisplayCombination d = ReadDisplayCombination();
    if (d.al == 0x1A && (d.active == 0x08 || d.alternate == 0x08))
        return;
    LineEnd();
    WriteWarning("Sorry, this program requires a VGA graphics card");
    EndRun(1);
}

void InstallResident(const OptionSet& options)
{
    bool wantUmb = options.WantUmb;
    RequireVga();
    LineEnd();
    // A second copy would chain to the first, and neither could be switched off or unloaded
    // alone: the copy in memory takes the new settings instead, where it is.
    uint16_t found = FindResidentCopy().block;
    if (!found)
        ShowPicture();   // a copy must never find a dark display its picture to give back
    if (found)
        wantUmb = false;
    else if (KbToSegment(BiosMemorySizeWord()) <= ProgramPsp) {
        WriteLine("Note: Lunivar should not be loaded high! You should let it");
        WriteLine("load itself into an upper memory block (UMB) with the 'umb' option");
        LineEnd();
        WriteChar('\a');
        wantUmb = false;
    }
    if (wantUmb && !XmsPresent()) {
        WriteWarning("No Upper Memory Blocks available, will install low.");
        if (options.DebugOutput)
            WriteLine("DEBUG: XMS-MANAGER NOT INSTALLED (INT 2F4300)");
        LineEnd();
        wantUmb = false;
    }
    WriteTimeoutLine(options.SecondsGiven ? options.TimeoutSeconds : uint16_t(options.TimeoutSeconds / 60),
                     options.SecondsGiven);
    if (options.TimeoutSeconds < 300)
        WriteWarning("Warning: this time is way to short for normal use!");
    if (WindowsRuns())
        WriteLine(WindowsRunsLine);
    if (found) {
        RenewCopy(found);
        WriteFoundLine(found);
        WriteLine("settings of the memory resident copy changed");
        EndRun(0);
    }

    if (wantUmb) {   // and so an XMS driver
        uint16_t paragraphs = BlockParagraphs;
        uint16_t block = XmsAllocBestFitUmb(paragraphs);
        // No block of that size is an ordinary answer (HIMEM alone says 80h); only another
        // one is worth a report.
        if (!block && !XmsAnsweredNoBlock()) {
            WriteLine("Allocation of Best Fitting UMB block failed, trying normal");
            WriteLine("please report this as bug to the Lunivar project's issue tracker");
            block = XmsRequestUmb(paragraphs);
        }
        if (block)
            InstallUpper(block, true, uint32_t(paragraphs) * 16);
        if (DosVersion().major >= 5) {
            block = DosAllocUpperBlock(BlockParagraphs);
            if (block)
                InstallUpper(block, false, uint32_t(BlockParagraphs) * 16);
        }
        LineEnd();
        WriteLine("Sorry, no Upper Memory Blocks available, will install low.");
        if (options.DebugOutput) {   // DOS's allocation calls no XMS function: the driver's last word
            WriteText("DEBUG: XMS-MANAGER ANSWERED ");
            WriteHexByte(XmsLastError());
            WriteLine("h (XMS 10h)");
        }
    }

    CaptureVectors();
    WriteText("Installing Lunivar resident in memory using ");
    WriteNumber(uint32_t(BlockParagraphs) * 16);
    WriteLine(" Bytes");
    CloseOutput();
    // Upward, over the PSP's tail and the template's own first bytes: the destination lies
    // below the source, and nothing after this reads what is overwritten.
    uint16_t imageSegment = uint16_t(ProgramPsp + HeaderParagraphs);
    FarCopy(imageSegment, 0, OwnSegment(), 0, ImageSize);
    HookVectors(imageSegment);
    bool ok;
    DosFree(PeekWord(ProgramPsp, 0x2C), ok);
    StartupHooksOut();  // for good: their handlers lie in memory that is given back now
    KeepResident(0, BlockParagraphs);
}
