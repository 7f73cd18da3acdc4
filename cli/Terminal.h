#pragma once

#include <cstdio>

// What the command line asks of the terminal it prints to.

// Whether `stream` goes to a terminal, where a progress line may be drawn.
bool IsTerminal(std::FILE *stream);

// Columns of the terminal `stream` goes to; 80 when it does not say.
int TerminalWidth(std::FILE *stream);
