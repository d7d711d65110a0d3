// The command line: what the run is asked to do, and with which options.
#pragma once
#include <stdint.h>

enum Action : uint8_t {
    ActionHelp = 0,
    ActionNow = 1,
    ActionInstall = 2,
    ActionUnload = 3,
    ActionOff = 4,
    ActionOn = 5,
};

enum DisplayMethod : uint8_t {
    MethodBlank = 0,
    MethodSuspend = 1,
    MethodOff = 2,
};

struct OptionSet {
    bool SecondsGiven;
    bool WantUmb;
    bool NoBeepGiven;
    uint16_t HotkeyBits;
    bool DebugOutput;
    bool NoWait;
    DisplayMethod Method;
    uint16_t TimeoutSeconds;
};

extern OptionSet Options;
extern Action ChosenAction;

// Reads the DOS command tail; writes the timeout, hotkey and no-beep fields of the own image.
void ParseArguments();
[[noreturn]] void DispatchAction();

// Code page 437 upper case: a-z and the three umlauts.
char UpCaseCp437(char c);
