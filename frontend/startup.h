// Start of a run: the checks, the output channel, the banner, the introduction and the help.
#pragma once

void StartUpChecks();
bool StdoutIsRedirected();
void PrintBanner();
void PrintIntroduction();
[[noreturn]] void PrintHelp();
void WaitForKey();
