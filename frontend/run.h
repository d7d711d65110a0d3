// What a run is asked to do and with which options: the words that the parser answers with and
// the actions take.
#pragma once
#include <stdint.h>

enum Action : uint8_t {
    ActionHelp = 0,
    ActionNow = 1,
    ActionInstall = 2,
    ActionUnload = 3,
    ActionOff = 4,
    ActionOn = 5,
    ActionStatus = 6,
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
