// Argument parsing.
#include "frontend/arguments.h"
#include "frontend/number.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/farmem.h"
#include "platform/runtime.h"
#include "frontend/template.h"

namespace {

constexpr uint8_t ArgumentLimit = 10;

// Read only through ParseArguments' answer. The defaults are the initial bytes, so a run pays
// nothing to set them.
Arguments parsed = {ActionHelp, false, false, false, {false, false, false, 0, false, false, MethodSuspend, 0}};

// One after the other, each ended by its 0 and the last by a second one: no table of pointers.
const char Keywords[] = "UMB\0DEBUG\0NOBEEP\0NOW\0NOWAIT\0BOTH\0BLANK\0OFF\0ON\0UNLOAD\0STATUS\0";

void ErrorStart(const char* text)
{
    parsed.BadArgument = true;
    LineEnd();
    WriteText(text);
}

// Never inlined into the start-up: a run-time error here names the parser as its place.
__attribute__((noinline)) void TimeArgument(const char* arg, uint8_t length, Arguments& a)
{
    OptionSet& options = a.Options;
    const char* rest = arg + 1;
    uint8_t restLength = uint8_t(length - 1);
    options.SecondsGiven = false;
    if (restLength && rest[restLength - 1] == 'S') {
        options.SecondsGiven = true;
        --restLength;
    }
    int32_t value;
    NumberOutcome outcome = ReadRoundedNumber(rest, restLength, value);
    if (outcome == NumberIllegal) {
        ErrorStart("illegal time specified: ");
        for (uint8_t i = 0; i < restLength; ++i)
            WriteChar(rest[i]);
        BellLineEnd();
        return;
    }
    a.ChosenAction = ActionInstall;
    if (outcome == NumberTooLarge)
        RunError(ErrorInvalidNumber);
    if (value < 0 || value > 65535)
        RunError(ErrorRange);
    uint32_t seconds = uint32_t(value);
    if (!options.SecondsGiven) {
        if (seconds < 2)
            seconds = 2;
        if (seconds > 30)
            seconds = 30;
        seconds *= 60;
    }
    options.TimeoutSeconds = uint16_t(seconds);
    // 18.2 ticks a second; the tenth never comes out at one half, so this rounds exactly.
    uint32_t ticks = (seconds * 182 + 5) / 10;
    if (ticks > 65535)
        RunError(ErrorRange);
    SetTemplateTimeout(uint16_t(ticks));
}

void HotkeyArgument(const char* arg, uint8_t length, OptionSet& options)
{
    for (uint8_t i = 1; i < length; ++i) {
        uint16_t bit = 0;
        for (uint8_t k = 0; k < 4; ++k)
            if (arg[i] == HotkeyLetters[k])
                bit = HotkeyBits[k];
        if (bit) {
            options.HotkeyBits |= bit;
        } else {
            ErrorStart("unknown hotkey code ");
            WriteChar(arg[i]);
            BellLineEnd();
        }
    }
    // A zero mask would match every keyboard event, and no key could wake the display:
    // without any valid letter the mask keeps its default.
    if (options.HotkeyBits)
        SetTemplateHotkey(options.HotkeyBits);
}

bool Equal(const char* arg, uint8_t length, const char* word)
{
    uint8_t i = 0;
    for (; i < length; ++i)
        if (arg[i] != word[i])
            return false;
    return word[i] == 0;
}

// `typed` is the argument as the message shows it: the word with its switch character, if any.
void Keyword(const char* arg, uint8_t length, Arguments& a, const char* typed)
{
    OptionSet& options = a.Options;
    uint8_t k = 0;
    for (const char* word = Keywords; *word && !Equal(arg, length, word); ++k)
        while (*word++) {
        }
    switch (k) {
    case 0: options.WantUmb = true; break;
    case 1: options.DebugOutput = true; break;
    case 2: options.NoBeepGiven = true; break;
    case 3: a.ChosenAction = ActionNow; break;
    case 4: options.NoWait = true; break;
    case 5: options.Method = MethodOff; break;
    case 6: options.Method = MethodBlank; break;
    case 7: a.ChosenAction = ActionOff; break;
    case 8: a.ChosenAction = ActionOn; break;
    case 9: a.ChosenAction = ActionUnload; break;
    case 10: a.ChosenAction = ActionStatus; break;
    default:
        // The DOS ways of asking for the help.
        if (arg != typed && length == 1 && (arg[0] == '?' || arg[0] == 'H')) {
            a.HelpAsked = true;
            break;
        }
        ErrorStart("unknown option: ");
        for (const char* c = typed; c < arg + length; ++c)
            WriteChar(*c);
        BellLineEnd();
    }
}

}  // namespace

char UpCaseCp437(char c)
{
    switch (uint8_t(c)) {
    case 0x84: return char(0x8E);
    case 0x94: return char(0x99);
    case 0x81: return char(0x9A);
    }
    if (c >= 'a' && c <= 'z')
        return char(c - 'a' + 'A');
    return c;
}

const Arguments& ParseArguments()
{
    Arguments& a = parsed;
    uint8_t tailLength = PeekByte(ProgramPsp, 0x80);
    if (tailLength > 127)
        tailLength = 127;
    uint8_t i = 0;
    while (i < tailLength) {
        if (uint8_t(PeekByte(ProgramPsp, uint16_t(0x81 + i))) <= 0x20) {
            ++i;
            continue;
        }
        // The DOS habit of a switch character: "/t15" and "-unload" mean what the word means,
        // judged by the word's own first 10 characters. A lone "/" or "-" stays an argument.
        char typed[1 + ArgumentLimit];
        uint8_t length = 0;
        bool switchCharacter = false;
        for (; i < tailLength; ++i) {
            char c = char(PeekByte(ProgramPsp, uint16_t(0x81 + i)));
            if (uint8_t(c) <= 0x20)
                break;
            if (!length && (c == '/' || c == '-'))
                switchCharacter = true;
            if (length < ArgumentLimit + switchCharacter)
                typed[length++] = UpCaseCp437(c);
        }
        const char* arg = typed;
        if (switchCharacter && length > 1) {
            ++arg;
            --length;
        }
        a.AnyArgument = true;
        if (arg[0] == 'T')
            TimeArgument(arg, length, a);
        else if (arg[0] == 'K')
            HotkeyArgument(arg, length, a.Options);
        else
            Keyword(arg, length, a, typed);
    }
    if (a.Options.NoBeepGiven)
        SetTemplateNoBeep();
    return a;
}
