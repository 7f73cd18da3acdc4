// The keeper on Windows. The link is made from the handle the run read the
// file through, relative to the run folder's handle, so that a name swapped
// meanwhile leads nowhere; the copy goes through memory by offset. No volume
// is asked for a clone: the block sharing that ReFS offers is not used, and
// every volume is remembered as one that cannot clone.
#include "fs/OldBytesKeeper.h"

#include "fs/Errors.h"
#include "fs/NativeHandle_windows.h"
#include "fs/ReplaceInFolder_windows.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <vector>

#include <winternl.h>

namespace {

// What an open file is now: its stamp, in the form every stamp on Windows
// has, and what the stamp does not tell.
struct TLook {
    TFileStamp stamp;
    DWORD links = 0;
    bool folder = false;
};

bool Look(HANDLE file, TLook &look) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!StampOfHandle(file, look.stamp) || !::GetFileInformationByHandle(file, &info))
        return false;
    look.links = info.nNumberOfLinks;
    look.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

// The file whose old bytes are kept: what the run read, the descriptor it is
// kept from, and what that descriptor leads to now.
struct TOldBytesKeeper::Source {
    const TOldBytes &old;
    int fd = -1;
    TLook now{};

    // The volume, by its serial number: what a stamp's device is on Windows.
    dev_t Volume() const { return dev_t(now.stamp.device); }
    bool IsTheFileRead(const TFileStamp &st) const {
        return !old.read || (st.device == old.read->device && st.inode == old.read->inode);
    }
    // Still the file read, with the size and the time of modification read:
    // what it holds now is what the run read.
    bool AsRead(const TLook &look) const {
        return !look.folder && qint64(look.stamp.size) == old.size && IsTheFileRead(look.stamp) &&
               (!old.read || look.stamp.modifiedNs == old.read->modifiedNs);
    }
    bool Held() const { return old.bytes.size() == old.size; }
};

TKeptBytes TOldBytesKeeper::Keep(const TOldBytes &old, const char *kept) {
    Source source{old};
    TDescriptor opened;
    source.fd = old.opened ? int(old.opened->Native()) : -1;
    if (source.fd < 0) {
        opened = AdoptHandle(::CreateFileW(LongPath(old.path.native()).c_str(), GENERIC_READ,
                                           kShareFile, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        source.fd = opened.Get();
    }
    const bool asRead =
        source.fd >= 0 && Look(HandleOf(source.fd), source.now) && source.AsRead(source.now);
    if (asRead && firstTried_ == TKeepWay::Clone && !cannotClone_.contains(source.Volume()))
        if (TDescriptor clone = ByClone(source, kept); clone.Get() >= 0)
            return {TKeepWay::Clone, std::move(clone)};
    if (asRead && firstTried_ <= TKeepWay::Link && source.now.links == 1 &&
        !cannotLink_.contains(source.Volume()) && ByLink(source, kept))
        return {TKeepWay::Link, TDescriptor()};
    if (!source.Held() && !asRead)
        Fail(source.old.path, QCoreApplication::translate("Keeping", "It changed after it was read"));
    return {TKeepWay::Copy, ByCopy(source, kept)};
}

void TOldBytesKeeper::Drop(TDescriptor &file, const char *kept) const {
    file.Reset();
    RemoveName(HandleOf(at_), WideName(kept));
}

TDescriptor TOldBytesKeeper::CreateKept(const Source &source, const char *kept) const {
    const HANDLE file = OpenRelative(HandleOf(at_), WideName(kept), FILE_GENERIC_WRITE, kShareFile,
                                     FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    if (file == INVALID_HANDLE_VALUE)
        Fail(source.old.path, SystemErrorText(LastErrorNumber()));
    TDescriptor adopted = AdoptHandle(file);
    if (!adopted.Valid()) {
        RemoveName(HandleOf(at_), WideName(kept));
        Fail(source.old.path, SystemErrorText(errno));
    }
    return adopted;
}

TDescriptor TOldBytesKeeper::ByClone(const Source &source, const char *) {
    cannotClone_.insert(source.Volume());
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
            cannotLink_.insert(source.Volume());
        return false;
    }
    const HANDLE linked = OpenRelative(HandleOf(at_), name, FILE_READ_ATTRIBUTES, kShareFile,
                                       FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    // The same file by its index on the file's own volume: a hard link never
    // leaves it, and Wine gives its drives serials of their own even where
    // one file system holds them both.
    TLook look;
    const bool looked = linked != INVALID_HANDLE_VALUE && Look(linked, look);
    look.stamp.device = source.now.stamp.device;
    const bool asRead =
        looked && look.stamp.inode == source.now.stamp.inode && source.AsRead(look);
    if (linked != INVALID_HANDLE_VALUE)
        ::CloseHandle(linked);
    if (asRead)
        return true;
    RemoveName(HandleOf(at_), name);
    return false;
}

// The bytes the run held, or else those of the file, copied a piece at a
// time by offset; those then must still be the bytes the run read.
TDescriptor TOldBytesKeeper::ByCopy(const Source &source, const char *kept) const {
    TDescriptor copy = CreateKept(source, kept);
    const auto fail = [&](int error) {
        Drop(copy, kept);
        Fail(source.old.path, SystemErrorText(error));
    };
    if (source.Held()) {
        if (!WriteAll(copy.Get(), source.old.bytes))
            fail(errno);
        return copy;
    }
    if (!CopyFileContent(source.fd, 0, copy.Get(), source.old.size))
        fail(errno);
    TLook after;
    if (!Look(HandleOf(source.fd), after) || !source.AsRead(after)) {
        Drop(copy, kept);
        Fail(source.old.path, QCoreApplication::translate("Keeping", "It changed after it was read"));
    }
    return copy;
}
