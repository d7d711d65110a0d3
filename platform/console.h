// The text console: the screen through the BIOS, or DOS standard output once redirected.
#pragma once
#include "platform/types.h"

void ConsoleStart();          // normal attribute from the cell under the cursor
void WriteChar(char c);
void WriteText(const char* text);
void WriteLine(const char* text);  // text and a line end
void WriteNumber(uint32_t value);  // decimal, no leading zeros
void WriteHexWord(uint16_t value); // exactly four upper-case digits
void WriteHexByte(uint8_t value);  // exactly two upper-case digits
void LineEnd();
void BellLineEnd();           // the bell, then a line end: an error's or a warning's
void HighIntensity();
void NormalAttribute();
void ClearToEndOfLine();      // on the screen, also while output is redirected
// On the screen while output is redirected: the text (on the fresh line the start-up left), and
// later the cursor back to its line's start. Both do nothing while the output is the screen.
void ShowOnScreen(const char* text);
void ScreenLineStart();
uint8_t CursorColumn();       // 1 = leftmost
bool KeyAvailable();          // a pending second byte of an extended key counts
char ReadKey();               // an extended key gives 0, then its scan code

void RedirectOutput();        // from now on all text goes to DOS handle 1
void FlushOutput();           // what is buffered for a redirected output goes out now
void CloseOutput();           // flushes redirected output and closes it
void UseScreenOnly();         // for the last words after the output itself failed
