// The command line: what the run is asked to do, and with which options.
#pragma once
#include <stdint.h>
#include "frontend/run.h"

// What the command line asked for.
struct Arguments {
    Action ChosenAction;
    bool AnyArgument;
    bool HelpAsked;         // /?, -?, /H or -H anywhere: the help as without arguments, nothing else
    bool BadArgument;       // an error line was written: a run that ends in the help tells so
    OptionSet Options;
};

// Reads the DOS command tail, reporting each bad argument on the output. As it reads, it writes
// the timeout, the hotkey and no-beep into the program's own template, the one place where an
// installation takes them from and where a control run's comparison sees them.
const Arguments& ParseArguments();

// Code page 437 upper case: a-z and the three umlauts.
char UpCaseCp437(char c);
