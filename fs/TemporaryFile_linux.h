#pragma once

#include "fs/Descriptor.h"
#include "fs/SignalHoldBack.h"

#include <memory>
#include <string>
#include <sys/stat.h>

// The temporary files of the safe replacement on Linux, and how the ones a
// killed run left behind are told from the user's files. Ours carry a name
// of our own (".tarsk-", 16 hexadecimal digits, ".tmp") and, from before they
// have a name, a mark: an extended attribute that only this program sets. A
// file is removed as a leftover of ours only when it has both.
//
// A file system without extended attributes of the user namespace (ENOTSUP:
// some network and FAT file systems, and tmpfs before Linux 6.6) takes the
// temporary file unmarked. A leftover there cannot be told from a file of the
// user's own that happens to have such a name, so it is never removed: it
// stays in the folder, holding the complete new content beside the untouched
// original, and a walk meets it as any other file.

// Whether `name` in `folder` is a temporary file of ours: our name, our
// mark, a regular file with no other link, owned by the folder's owner or by
// this process (a replacement gives it the owner of the file it replaces).
// With `remove`, it is removed too, and true only once it was.
bool LeftoverOfOurs(int folder, const std::string &name, bool remove);

// The temporary file in the folder that holds the file. Closes its descriptor
// and, unless released, removes the name it was given, so that a failure
// leaves nothing behind.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder) : folder_(folder) {}
    // Held while a named temporary file waits for its commit; released last.
    std::unique_ptr<TerminationHeldBack> heldBack;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // An unnamed file, or a named one where the file system has none; marked
    // either way. 0 or the error.
    int Open();

    // Gives the unnamed file its name in the folder. 0 or the error.
    int Name();

    TDescriptor fd;
    std::string name; // empty while the file has no name in the folder

private:
    int folder_;
};
