#pragma once

#include "fs/Descriptor.h"
#include "fs/Files.h"

// The journal's folder, trusted only when it is safe, the way a careful
// server trusts a user's key file: reached one name at a time without
// following a link of another owner (OpenNamedFolder), and, with the folder
// that holds it (the journal's own two, "tarsk" and "runs" under the state
// folder), owned by the user and writable by no one else. Anyone else who
// could write there could plant a run for undo to take, or a link to lead
// the journal elsewhere.

// Raises EFCreateError: `what`, a part of the journal, cannot be made.
[[noreturn]] void JournalCreateFailure(const TPath &what, int error);

// Opens the journal's folder `folder`; when `make`, makes the missing
// folders on the way first, user-only, each in the folder that holds it, and
// makes the journal's own two user-only. Gives the open folder. Raises
// EFCreateError when a folder cannot be made or opened, and EFOpenError
// saying which folder is unsafe and why: then nothing was changed.
TDescriptor OpenJournalFolder(const TPath &folder, bool make);

// Opens the folder of one run in the journal's open folder `journal`,
// without following a link, and checks it as the journal's own. Raises as
// OpenJournalFolder.
TDescriptor OpenRunFolder(int journal, const TPath &runFolder);
