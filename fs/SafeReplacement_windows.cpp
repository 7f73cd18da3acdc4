// The safe replacement on Windows: a temporary file of ours beside the file,
// created relative to the folder held open, the new content brought to the
// disk in it, and at the commit a rename over the file relative to that same
// folder, once the name is seen to lead to the file that was checked. Where
// the system lets it, the temporary file is marked to go when its last handle
// closes, so that even a killed run leaves none; the mark is taken back just
// before the rename. A stop asked for meanwhile (Ctrl+C, a closed console)
// waits until the rename or the removal.
#include "fs/ReplaceInFolder_windows.h"

#include "fs/Errors.h"
#include "fs/NativeHandle_windows.h"
#include "fs/OpenedFile.h"
#include "fs/SignalHoldBack.h"

#include <QRandomGenerator>

#include <aclapi.h>
#include <cerrno>
#include <vector>

namespace {

std::int64_t Nanoseconds(LARGE_INTEGER time) {
    return std::int64_t(time.QuadPart) * 100;
}

// Our temporary files' names, as on Linux: ".tarsk-", 16 hexadecimal digits, ".tmp".
std::wstring TemporaryName() {
    const quint64 random = QRandomGenerator::system()->generate64();
    wchar_t name[32];
    swprintf(name, 32, L".tarsk-%016llx.tmp", static_cast<unsigned long long>(random));
    return name;
}

// A temporary file made for a read-only file carries that attribute once its
// content is written, and a plain removal refuses such a file: every removal
// of one says to pass over it (Windows 10 1809 and later).
constexpr ULONG kIgnoreReadOnly = 0x10; // FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE

// Marks the open file to be removed when its last handle closes, or takes the
// mark back. False where the system cannot (before Windows 10 1709).
bool RemoveOnClose(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO_EX disposition{};
    disposition.Flags =
        FILE_DISPOSITION_FLAG_ON_CLOSE |
        (remove ? FILE_DISPOSITION_FLAG_DELETE : FILE_DISPOSITION_FLAG_DO_NOT_DELETE);
    FILE_DISPOSITION_INFO_EX passingReadOnly = disposition;
    passingReadOnly.Flags |= kIgnoreReadOnly;
    // A system that knows the mark but not the flag takes the mark alone.
    return (remove && SetFileInformation(file, kFileDispositionInformationEx, &passingReadOnly,
                                         sizeof passingReadOnly)) ||
           SetFileInformation(file, kFileDispositionInformationEx, &disposition,
                              sizeof disposition);
}

// The temporary file in the folder that holds the file; removed unless it
// became the file, whichever way the replacement ended (a check that failed,
// a rename refused by a sharing violation or otherwise, an error while
// writing), read-only or not.
struct TTemporaryFile {
    explicit TTemporaryFile(std::shared_ptr<TFolderHandle> in) : folder(std::move(in)) {}
    ~TTemporaryFile() {
        if (!fd.Valid() || renamed)
            return;
        const HANDLE handle = HandleOf(fd.Get());
        FILE_DISPOSITION_INFO_EX now{};
        now.Flags = FILE_DISPOSITION_FLAG_DELETE | kIgnoreReadOnly;
        if (SetFileInformation(handle, kFileDispositionInformationEx, &now, sizeof now))
            return;
        // An older system: the read-only attribute goes first.
        FILE_BASIC_INFO basic{}; // times left as they are
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
        FILE_DISPOSITION_INFO remove{TRUE};
        ::SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
    }
    TTemporaryFile(const TTemporaryFile &) = delete;
    TTemporaryFile &operator=(const TTemporaryFile &) = delete;

    // Creates it, with `attributes`; 0 or the error number.
    int Create(DWORD attributes) {
        for (int tries = 0; tries < 16; ++tries) {
            name = TemporaryName();
            // Its security descriptor is set from the old file's: that needs
            // the rights to write it, which its creator has.
            HANDLE handle =
                OpenRelative(HandleOf(folder->fd.Get()), name,
                             GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0,
                             FILE_CREATE, FILE_NON_DIRECTORY_FILE, attributes);
            if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
                handle = OpenRelative(HandleOf(folder->fd.Get()), name, GENERIC_WRITE | DELETE, 0,
                                      FILE_CREATE, FILE_NON_DIRECTORY_FILE, attributes);
            if (handle == INVALID_HANDLE_VALUE) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                    continue;
                return ErrorNumberOf(error);
            }
            fd = AdoptHandle(handle);
            if (!fd.Valid())
                return EMFILE;
            markedForRemoval = RemoveOnClose(handle, true);
            return 0;
        }
        return EEXIST;
    }

    std::shared_ptr<TFolderHandle> folder;
    std::wstring name;
    TDescriptor fd;
    bool markedForRemoval = false;
    bool renamed = false;
};

// What the name in the folder leads to now, without following a link.
struct TEntryNow {
    bool exists = false;
    TFileStamp stamp;
    DWORD attributes = 0;
    TDescriptor fd; // open for reading its security descriptor
};

TEntryNow EntryNow(const TPath &path, HANDLE folder, const std::wstring &name) {
    TEntryNow now;
    HANDLE handle = OpenRelative(folder, name, FILE_READ_ATTRIBUTES | READ_CONTROL, kShareFile,
                                 FILE_OPEN, FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return now;
        throw CreateError(path, ErrorNumberOf(error));
    }
    now.fd = AdoptHandle(handle);
    FILE_BASIC_INFO basic{};
    if (!now.fd.Valid() || !StampOfHandle(handle, now.stamp) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        throw CreateError(path, now.fd.Valid() ? LastErrorNumber() : EMFILE);
    now.exists = true;
    now.attributes = basic.FileAttributes;
    return now;
}

// Whether this user may write the file: opening it for writing tells, where
// its security descriptor or the read-only attribute says no.
int WriteRefusal(HANDLE folder, const std::wstring &name) {
    const HANDLE handle = OpenRelative(folder, name, FILE_WRITE_DATA, kShareFile, FILE_OPEN,
                                       FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE)
        return ErrorNumberOf(::GetLastError());
    ::CloseHandle(handle);
    return 0;
}

// Gives the temporary file `to` the owner, group and access rules of `from`.
// The owner and group only where this user may give them, as on Linux.
void CopySecurity(HANDLE from, HANDLE to) {
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(from, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                              DACL_SECURITY_INFORMATION,
                          &owner, &group, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED)
                                                ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION;
    ::SetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection, nullptr, nullptr,
                      dacl, nullptr);
    ::SetSecurityInfo(to, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                      owner, group, nullptr, nullptr);
    ::LocalFree(descriptor);
}

// Renames the open file `file` to `name` in `folder`, over a file there when
// `replace`. Windows 10 replaces a file that is open elsewhere only with
// POSIX semantics; older systems (and Wine) take the plain rename.
bool RenameInto(HANDLE file, HANDLE folder, const std::wstring &name, bool replace,
                bool overReadOnly) {
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->RootDirectory = folder;
    rename->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), rename->FileName);
    rename->Flags = FILE_RENAME_FLAG_POSIX_SEMANTICS |
                    (replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS : 0) |
                    (overReadOnly ? 0x40 /* FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE */ : 0);
    if (SetFileInformation(file, kFileRenameInformationEx, rename, ULONG(buffer.size())))
        return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_INVALID_FUNCTION)
        return false;
    rename->Flags = 0;
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    return SetFileInformation(file, kFileRenameInformation, rename, ULONG(buffer.size()));
}

} // namespace

bool StampOfHandle(void *handle, TFileStamp &stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = (std::uintmax_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (std::uintmax_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modifiedNs = Nanoseconds(basic.LastWriteTime);
    stamp.changedNs = Nanoseconds(basic.ChangeTime);
    stamp.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

// What a prepared replacement holds until it is committed or dropped.
struct TPreparedReplacement::State {
    explicit State(std::shared_ptr<TFolderHandle> folder) : temp(std::move(folder)) {}
    TPath path; // as the user named it
    std::wstring name;
    bool exists = false;
    TFileStamp checked; // the file as it was checked, when it exists
    bool overReadOnly = false;
    TFileIdentity folderId;
    std::shared_ptr<const TOpenedFile> heldOpen;   // the file as the run holds it open
    std::unique_ptr<TerminationHeldBack> heldBack; // while the temporary file has a name
    TTemporaryFile temp;
};

TPreparedReplacement PrepareInFolder(const TPath &path, std::shared_ptr<TFolderHandle> holder,
                                     const std::wstring &name,
                                     const std::optional<TFileStamp> &read,
                                     std::shared_ptr<const TOpenedFile> heldOpen,
                                     const TContentProducer &produce, ReadOnlyFiles readOnly,
                                     std::optional<std::int64_t> modifiedNs) {
    const HANDLE folder = HandleOf(holder->fd.Get());
    auto state = std::make_unique<TPreparedReplacement::State>(holder);
    TPreparedReplacement::State &r = *state;
    r.path = path;
    r.name = name;
    r.heldOpen = std::move(heldOpen);
    if (!IdentityOf(folder, r.folderId))
        throw CreateError(path, LastErrorNumber());
    // The file to replace is the one that was read, if it was: should its
    // name lead elsewhere by now, the commit refuses.
    const TEntryNow now = EntryNow(path, folder, name);
    r.exists = read || now.exists;
    r.checked = read ? *read : now.stamp;
    if (now.exists) {
        if (now.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            throw TookItsPlaceError(path);
        if (now.attributes & FILE_ATTRIBUTE_DIRECTORY)
            throw CreateError(path, EISDIR);
    }
    if (r.exists) {
        const bool refuseReadOnly = readOnly == ReadOnlyFiles::Refuse;
        if (refuseReadOnly && r.checked.readOnly)
            throw CreateError(path, EACCES);
        if (refuseReadOnly && now.exists && now.stamp.inode == r.checked.inode)
            if (const int refusal = WriteRefusal(folder, name))
                throw CreateError(path, refusal);
        r.overReadOnly = r.checked.readOnly;
    }

    // The attributes the new file carries: the old one's, but the read-only
    // one, which would forbid writing the content, until the content is in.
    const DWORD keptAttributes =
        now.exists ? now.attributes &
                         (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY)
                   : 0;
    const DWORD createdAttributes = keptAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);

    TTemporaryFile &temp = r.temp;
    // A named temporary file lives from here on: a stop waits until it is
    // handed over or removed.
    r.heldBack = std::make_unique<TerminationHeldBack>();
    if (const int failure =
            temp.Create(createdAttributes ? createdAttributes : FILE_ATTRIBUTE_NORMAL))
        throw CreateError(path, failure);
    const int fd = temp.fd.Get();
    ProduceInto(fd, path, produce);
    const HANDLE written = HandleOf(fd);
    if (now.exists)
        CopySecurity(HandleOf(now.fd.Get()), written);
    // The read-only attribute and the time once every byte is written, which
    // the one would forbid and the other set again; a member left 0 is not
    // changed.
    if ((keptAttributes & FILE_ATTRIBUTE_READONLY) || modifiedNs) {
        FILE_BASIC_INFO basic{};
        if (keptAttributes & FILE_ATTRIBUTE_READONLY)
            basic.FileAttributes = keptAttributes;
        if (modifiedNs)
            basic.LastWriteTime.QuadPart = *modifiedNs / 100;
        if (!::SetFileInformationByHandle(written, FileBasicInfo, &basic, sizeof basic))
            throw CreateError(path, LastErrorNumber());
    }
    if (!::FlushFileBuffers(written))
        throw WriteError(path, LastErrorNumber());
    return TPreparedReplacement(std::move(state));
}

void TPreparedReplacement::Commit() {
    State &r = *state_;
    TTemporaryFile &temp = r.temp;
    const HANDLE folder = HandleOf(temp.folder->fd.Get());
    // The name must still lead to the file that was checked; a file that did
    // not exist must not have appeared.
    {
        // Looked at, and let go: a file held open is not renamed over.
        const TEntryNow now = EntryNow(r.path, folder, r.name);
        if (now.exists != r.exists || (r.exists && (now.stamp.device != r.checked.device ||
                                                    now.stamp.inode != r.checked.inode)))
            throw TookItsPlaceError(r.path);
        if (r.exists && !now.stamp.SameContentAs(r.checked))
            throw ChangedError(r.path);
    }
    const HANDLE file = HandleOf(temp.fd.Get());
    if (temp.markedForRemoval && !RemoveOnClose(file, false))
        throw CreateError(r.path, LastErrorNumber());
    bool renamed = RenameInto(file, folder, r.name, r.exists, r.overReadOnly);
    if (!renamed && ::GetLastError() == ERROR_ACCESS_DENIED && r.heldOpen) {
        // No POSIX rename here (FAT, a network share): the run's own handle
        // of the file keeps it from being renamed over.
        r.heldOpen->LetGo();
        renamed = RenameInto(file, folder, r.name, r.exists, r.overReadOnly);
    }
    if (!renamed) {
        const DWORD error = ::GetLastError();
        if (temp.markedForRemoval)
            RemoveOnClose(file, true);
        if (!r.exists && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            throw TookItsPlaceError(r.path);
        throw CreateError(r.path, ErrorNumberOf(error));
    }
    temp.renamed = true;
    state_.reset();
}

TFolderToFlush TPreparedReplacement::Folder() const {
    return TFolderToFlush(state_->temp.folder, state_->folderId.volume, state_->folderId.index);
}

// A folder's names reach the disk with the file system's own journal (NTFS
// logs every rename before it is done); there is nothing to flush by hand.
void TFolderToFlush::Flush() const {}

TPreparedReplacement::TPreparedReplacement(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
TPreparedReplacement::TPreparedReplacement(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement &TPreparedReplacement::operator=(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement::~TPreparedReplacement() = default;
