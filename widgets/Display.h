#pragma once

// Whether the window has a display to open on. Over SSH without X or Wayland
// forwarding there is none, and the window's platform would abort the
// program; the program then says how to use the command line instead.
bool DisplayAvailable();
