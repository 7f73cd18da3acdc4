#pragma once

#include "cli/Command.h"
#include "fs/Paths.h"

// The path a FOLDER argument names. On Linux a name that is no UTF-8 reaches
// Qt's arguments with U+FFFD in place of its bad bytes; its bytes are then
// those of the system's argument that reads as the same text, when only one
// does (TUsageError when several do). On Windows the arguments are UTF-16
// already.
TPath ArgumentPath(const QString &argument, const TSystemArguments &system);
