#pragma once

#include <cstdio>
#include <memory>
#include <optional>

class QIODevice;

// What the command line asks of the terminal it prints to.

// The device the command line's text for `stream` goes through, one for each
// stream, kept to the end of the program. It takes UTF-8, and the stream gets
// it as it is, but for a Windows console: that is given the characters
// themselves, so that they show whatever its code page (which the console
// shares with every program in it) and however the text is cut into writes.
QIODevice &TextOutput(std::FILE *stream);
// Each system's: the device TextOutput makes for `stream`, once.
std::unique_ptr<QIODevice> OpenTextOutput(std::FILE *stream);

// Whether `stream` goes to a terminal, where a progress line may be drawn.
bool IsTerminal(std::FILE *stream);

// Columns of the terminal `stream` goes to; none when it does not say.
std::optional<int> TerminalWidth(std::FILE *stream);
