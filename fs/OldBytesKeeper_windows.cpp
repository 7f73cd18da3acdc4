// The keeper on Windows. The link is made from the handle the run read the
// file through, relative to the run folder's handle, so that a name swapped
// meanwhile leads nowhere; the copy goes through memory by offset. No volume
// is asked for a clone: the block sharing that ReFS offers is not used, and
// every volume is remembered as one that cannot clone.
#include "fs/OldBytesKeeper.h"

#include "fs/Errors.h"
#include "fs/NativeHandle_windows.h"
#include "fs/ReplaceInFolder_windows.h"


#include <cerrno>
#include <cstring>
#include <vector>

#include <winternl.h>

namespace {

using TLook = TOldBytesKeeper::TLook;

// What an open file is now: its stamp, in the form every stamp on Windows
// has, and what the stamp does not tell.
bool Look(HANDLE file, TLook &look) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!StampOfHandle(file, look.stamp) || !::GetFileInformationByHandle(file, &info))
        return false;
    look.links = info.nNumberOfLinks;
    look.plainFile = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}

// Takes the name `name` away in `folder`. The name goes at once where the
// system can, even while the run still holds the file open under its own
// name: a link made and found wrong is followed by a copy under the same name.
void RemoveName(HANDLE folder, const std::wstring &name) {
    const HANDLE file = OpenRelative(folder, name, DELETE, kShareFile, FILE_OPEN,
                                     FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE)
        return;
    FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE |
                                 FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    if (!SetFileInformation(file, kFileDispositionInformationEx, &now, sizeof now)) {
        FILE_DISPOSITION_INFO atClose{TRUE};
        ::SetFileInformationByHandle(file, FileDispositionInfo, &atClose, sizeof atClose);
    }
    ::CloseHandle(file);
}

} // namespace

TDescriptor TOldBytesKeeper::OpenToKeep(const TPath &file) {
    return AdoptHandle(::CreateFileW(LongPath(file.native()).c_str(), GENERIC_READ, kShareFile,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool TOldBytesKeeper::LookAt(int fd, TLook &look) {
    return Look(HandleOf(fd), look);
}

void TOldBytesKeeper::Drop(TDescriptor &file, const char *kept) const {
    file.Reset();
    RemoveName(HandleOf(at_), WideName(kept));
}

TDescriptor TOldBytesKeeper::CreateKept(const Source &source, const char *kept) const {
    const HANDLE file = OpenRelative(HandleOf(at_), WideName(kept), FILE_GENERIC_WRITE, kShareFile,
                                     FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    if (file == INVALID_HANDLE_VALUE)
        Fail(source.old.path, LastErrorNumber());
    TDescriptor adopted = AdoptHandle(file);
    if (!adopted.Valid()) {
        RemoveName(HandleOf(at_), WideName(kept));
        Fail(source.old.path, errno);
    }
    return adopted;
}

TDescriptor TOldBytesKeeper::ByClone(const Source &source, const char *) {
    cannotClone_.insert(source.Device());
    return TDescriptor();
}

// The link, to the file open, not to whatever its name leads to now; kept
// only when it turns out to be that file and of its size.
bool TOldBytesKeeper::ByLink(const Source &source, const char *kept) {
    const std::wstring name = WideName(kept);
    const size_t bytes = sizeof(FILE_LINK_INFORMATION) + name.size() * sizeof(wchar_t);
    std::vector<ULONGLONG> buffer((bytes + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
    auto *link = reinterpret_cast<FILE_LINK_INFORMATION *>(buffer.data());
    link->ReplaceIfExists = FALSE;
    link->RootDirectory = HandleOf(at_);
    link->FileNameLength = ULONG(name.size() * sizeof(wchar_t));
    std::memcpy(link->FileName, name.data(), link->FileNameLength);
    if (!SetFileInformation(HandleOf(source.fd), kFileLinkInformation, link, ULONG(bytes))) {
        // Another volume, or a file system without hard links (FAT, exFAT).
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOT_SAME_DEVICE || error == ERROR_INVALID_FUNCTION ||
            error == ERROR_NOT_SUPPORTED)
            cannotLink_.insert(source.Device());
        return false;
    }
    const HANDLE linked =
        OpenRelative(HandleOf(at_), name, FILE_READ_ATTRIBUTES, kShareFile, FILE_OPEN,
                     FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    // The same file by its index on the file's own volume: a hard link never
    // leaves it, and Wine gives its drives serials of their own even where
    // one file system holds them both.
    TLook look;
    const bool looked = linked != INVALID_HANDLE_VALUE && Look(linked, look);
    look.stamp.device = source.now.stamp.device;
    const bool asRead = looked && look.stamp.inode == source.now.stamp.inode && source.AsRead(look);
    if (linked != INVALID_HANDLE_VALUE)
        ::CloseHandle(linked);
    if (asRead)
        return true;
    RemoveName(HandleOf(at_), name);
    return false;
}
