#pragma once

#include "fs/Descriptor.h"

#include <string>
#include <windows.h>

// The ground the Windows parts of the files layer stand on. A descriptor
// there is the C runtime's number for a system handle, so that the layers
// above hold one type on every system; these reach the handle behind it, open
// names relative to a folder's handle as openat does on Linux, and turn the
// system's errors into the error numbers every message is made from.

// The handle a descriptor stands for; INVALID_HANDLE_VALUE for none.
HANDLE HandleOf(int fd);

// A descriptor that owns `handle` from now on (and closes it with itself);
// invalid, with the handle closed, when the runtime has no number left.
TDescriptor AdoptHandle(HANDLE handle);

// A name of the journal's own (ASCII: "records.jsonl", "000001.old") as the
// system's wide functions take it.
inline std::wstring WideName(const char *name) {
    return std::wstring(name, name + std::char_traits<char>::length(name));
}

// The error number of a system error (GetLastError's), EIO where none fits.
int ErrorNumberOf(DWORD error);
// The same for the last error of this thread.
int LastErrorNumber();

// Opens `name`, one name, relative to the open folder `folder`, the way the
// system's own NtCreateFile does: no path is looked up again from the top,
// so a folder renamed meanwhile does not lead elsewhere. `options` are
// NtCreateFile's (FILE_OPEN_REPARSE_POINT keeps a link from being followed);
// FILE_SYNCHRONOUS_IO_NONALERT is always added. Gives the handle, or
// INVALID_HANDLE_VALUE with the system's error in GetLastError() and, given
// `status`, the NTSTATUS itself, which tells more (a folder where a file was
// asked for maps to the same error as a refusal).
HANDLE OpenRelative(HANDLE folder, const std::wstring &name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, ULONG attributes = FILE_ATTRIBUTE_NORMAL,
                    long *status = nullptr);

// Sets one class of information of an open file through the system's own
// NtSetInformationFile, which takes a rename's or a link's name relative to
// the folder handle given with it as it is (SetFileInformationByHandle may
// read it as a path of its own). False, with GetLastError() set, when the
// system refuses; ERROR_INVALID_PARAMETER also where it has no such class.
bool SetFileInformation(HANDLE file, int informationClass, const void *information, ULONG size);

// The classes it takes here: NtSetInformationFile's own numbers.
constexpr int kFileRenameInformation = 10;
constexpr int kFileLinkInformation = 11;
constexpr int kFileDispositionInformationEx = 64; // Windows 10 1709 and later
constexpr int kFileRenameInformationEx = 65;      // Windows 10 1709 and later

// NtCreateFile's answer for a folder opened as a file.
constexpr long kStatusFileIsADirectory = long(0xC00000BAL);

// Share modes: a file is shared with everyone, so that a file the run holds
// open can still be replaced (and renamed over by the run itself); a folder
// on the walk's way is shared with readers and writers but not with a rename
// or a removal, so that it stays where the walk found it.
constexpr ULONG kShareFile = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kShareFolder = FILE_SHARE_READ | FILE_SHARE_WRITE;

// What identifies a file on Windows: its volume and its index there.
struct TFileIdentity {
    std::uintmax_t volume = 0, index = 0;
    bool operator==(const TFileIdentity &) const = default;
};
// The identity of an open file; false with GetLastError() set when it cannot
// be had.
bool IdentityOf(HANDLE handle, TFileIdentity &identity);

// The final path of an open file, links resolved, as "C:\..." or "\\server\..."
// without the "\\?\" prefix; empty when it cannot be had.
std::wstring FinalPath(HANDLE handle);

// The path in the form the system takes beyond 260 characters: absolute
// paths get the "\\?\" prefix (or "\\?\UNC\" for a share).
std::wstring LongPath(const std::wstring &path);
