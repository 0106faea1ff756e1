// The few terminal services the console needs: whether stdin and stderr are
// terminals, reading a line with echo off, and the break key.
#pragma once

bool StdinIsTerminal();
bool StderrIsTerminal();
// Reads one line from the terminal (without its line end) into out; with
// echo false the typed characters are not shown.  False at end of input.
bool ReadTerminalLine(char* out, int size, bool echo);
// The break key (Ctrl+C) calls handler once; later presses end the process.
void InstallBreakHandler(void (*handler)());
