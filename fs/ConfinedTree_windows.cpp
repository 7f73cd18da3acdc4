// The confined tree on Windows: every folder below the picked one is held
// open, and its entries are opened relative to that handle without following
// a symbolic link or a junction (FILE_OPEN_REPARSE_POINT). Such a link is
// followed only when the final path of what it leads to, taken from the
// handle opened through it, lies beneath the final path of the picked folder:
// the handle checked is the handle used, so a link swapped in meanwhile
// cannot lead the run elsewhere. Folders on the way are held without sharing
// their removal or renaming. A file is read through the very handle whose
// type was checked, and replaced relative to the folder that holds it.
#include "fs/ConfinedTree.h"

#include "fs/Errors.h"
#include "fs/NativeHandle_windows.h"
#include "fs/OpenedFile.h"
#include "fs/ReplaceInFolder_windows.h"


#include <cerrno>
#include <vector>

namespace {

constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK kFileAccess = FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL;

FolderId IdOf(const TFileIdentity &identity) {
    return FolderId{identity.volume, identity.index};
}

// True when `path` is `folder` or lies beneath it; names compare without case.
bool IsBeneath(const std::wstring &path, const std::wstring &folder) {
    if (folder.empty() || path.size() < folder.size() ||
        ::CompareStringOrdinal(path.data(), int(folder.size()), folder.data(), int(folder.size()),
                               TRUE) != CSTR_EQUAL)
        return false;
    return path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
}

// What one open of an entry found.
struct TOpened {
    TDescriptor fd;
    bool folder = false;
    bool link = false; // a symbolic link or a junction, not followed
    TFileIdentity identity;
    DWORD error = 0; // why it could not be opened
};

// Opens `name` in `holder`: as a file, to be read, or, where it is a folder,
// as a folder to list; through a link where `follow`, else the link itself.
TOpened OpenEntry(HANDLE holder, const std::wstring &name, bool follow) {
    TOpened opened;
    const ULONG noFollow = follow ? 0 : FILE_OPEN_REPARSE_POINT;
    long status = 0;
    HANDLE handle =
        OpenRelative(holder, name, kFileAccess, kShareFile, FILE_OPEN,
                     FILE_NON_DIRECTORY_FILE | noFollow, FILE_ATTRIBUTE_NORMAL, &status);
    if (handle == INVALID_HANDLE_VALUE && status == kStatusFileIsADirectory) {
        opened.folder = true;
        handle = OpenRelative(holder, name, kFolderAccess, kShareFolder, FILE_OPEN,
                              FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT | noFollow);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        opened.error = ::GetLastError();
        return opened;
    }
    opened.fd = AdoptHandle(handle);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!opened.fd.Valid()) {
        opened.error = ERROR_TOO_MANY_OPEN_FILES;
        return opened;
    }
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        !IdentityOf(handle, opened.identity)) {
        opened.error = ::GetLastError();
        opened.fd.Reset();
        return opened;
    }
    // Only links that name another place count: other reparse points (a
    // deduplicated or cloud file) are the file's own content.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsReparseTagNameSurrogate(tag.ReparseTag))
        opened.link = true;
    else if (!follow && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return OpenEntry(holder, name, true);
    return opened;
}

// The folder at `path` by its path, open as a walk holds one.
TDescriptor OpenFolderAt(const std::wstring &path) {
    return AdoptHandle(::CreateFileW(LongPath(path).c_str(), kFolderAccess, kShareFolder, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The last name of a path and the folder it stands in.
std::pair<std::wstring, std::wstring> SplitLast(const std::wstring &path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return {L".", path};
    return {path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash), path.substr(slash + 1)};
}

} // namespace

// What a file of the tree is made of.
struct TTreeFile::State : Place {
    explicit State(Place place) : Place(std::move(place)) {}
    TDescriptor fd;                            // opened when the file was met, until it is read
    std::optional<TFileStamp> read;            // the file that was read last, once it was
    std::shared_ptr<const TOpenedFile> opened; // ... held open
};

TTreeFile::StatePtr TTreeFile::NewState(Place place) {
    return {new State(std::move(place)), [](State *state) { delete state; }};
}

std::shared_ptr<const TOpenedFile> TTreeFile::Open(bool *noFile) {
    State &s = *state_;
    if (noFile)
        *noFile = false;
    if (!s.fd.Valid() && s.atPath) {
        s.fd =
            AdoptHandle(::CreateFileW(LongPath(path_.native()).c_str(), kFileAccess, kShareFile,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        s.openError = s.fd.Valid() ? 0 : LastErrorNumber();
    } else if (!s.fd.Valid() && s.read && s.holder) { // read again
        TOpened again = OpenEntry(HandleOf(s.holder->fd.Get()), s.name, false);
        s.openError = !again.fd.Valid() ? (again.error ? ErrorNumberOf(again.error) : ENOENT)
                      : again.folder    ? EISDIR
                      : again.link      ? ELOOP
                                        : 0;
        if (s.openError == 0)
            s.fd = std::move(again.fd);
    }
    if (!s.fd.Valid()) {
        const int error = s.openError ? s.openError : ENOENT;
        if (noFile && (error == ENOENT || error == ENOTDIR || error == EISDIR)) {
            *noFile = true;
            return nullptr;
        }
        throw OpenError(path_, error);
    }
    TDescriptor fd = std::move(s.fd);
    const HANDLE handle = HandleOf(fd.Get());
    TFileStamp stamp;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!StampOfHandle(handle, stamp) ||
        !::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        throw OpenError(path_, LastErrorNumber());
    if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (noFile) {
            *noFile = true;
            return nullptr;
        }
        throw OpenError(path_, EISDIR);
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        throw EFOpenError(TError{.kind = TErrorKind::NotRegularFile, .path = path_});
    s.read = stamp;
    s.opened = TOpenedFile::Adopt(path_, fd.Release(), stamp);
    return s.opened;
}

std::optional<qint64> TTreeFile::SizeAsMet() const {
    LARGE_INTEGER size;
    if (!state_->fd.Valid() || !::GetFileSizeEx(HandleOf(state_->fd.Get()), &size))
        return std::nullopt;
    return qint64(size.QuadPart);
}

// Windows reads ahead on its own once a file is read; it takes no advice for
// a file not read yet.
void TTreeFile::WillBeRead() const {}

std::shared_ptr<const TOpenedFile> TTreeFile::Opened() const {
    return state_->opened;
}

void TTreeFile::LetGo() {
    state_->opened.reset();
}

// Every file is opened as it is met: nothing is left to its reader.
TMeeting TTreeFile::Meet() {
    return TMeeting::Before;
}

std::optional<TFileStamp> TTreeFile::Stamp() const {
    const State &s = *state_;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (s.atPath && !s.holder)
        handle = ::CreateFileW(LongPath(path_.native()).c_str(), FILE_READ_ATTRIBUTES, kShareFile,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    else if (s.holder)
        handle =
            OpenRelative(HandleOf(s.holder->fd.Get()), s.name, FILE_READ_ATTRIBUTES, kShareFile,
                         FILE_OPEN, FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
    const TDescriptor fd = AdoptHandle(handle);
    TFileStamp stamp;
    BY_HANDLE_FILE_INFORMATION info;
    if (!fd.Valid() || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !StampOfHandle(handle, stamp))
        return std::nullopt;
    return stamp;
}

TPreparedReplacement TTreeFile::Prepare(const TContentProducer &produce, ReadOnlyFiles readOnly,
                                        std::optional<std::int64_t> modifiedNs) {
    State &s = *state_;
    if (s.atPath && !s.holder) {
        // A link keeps being a link: the file it leads to is the one replaced.
        std::wstring target = path_.native();
        const TDescriptor through =
            AdoptHandle(::CreateFileW(LongPath(target).c_str(), FILE_READ_ATTRIBUTES, kShareFile,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (through.Valid()) {
            const std::wstring final = FinalPath(HandleOf(through.Get()));
            if (!final.empty())
                target = final;
        }
        const auto [folder, name] = SplitLast(target);
        TDescriptor fd = OpenFolderAt(folder);
        if (!fd.Valid())
            throw CreateError(path_, LastErrorNumber());
        s.name = name;
        s.holder = std::make_shared<TFolderHandle>(std::move(fd), nullptr);
    }
    if (!s.holder) // met as a link whose target could not be reached
        throw CreateError(path_, s.openError ? s.openError : ENOENT);
    return PrepareInFolder(path_, s.holder, s.name, s.read, s.opened, produce, readOnly,
                           modifiedNs);
}

struct TConfinedTree::Root {
    std::shared_ptr<TFolderHandle> handle;
    std::wstring finalPath; // of the picked folder
    THeldCount held = std::make_shared<std::atomic<int>>(0);
};

// The system resolves every name relative to a handle: there is no other way
// to choose, and `resolution` changes nothing here.
std::unique_ptr<TConfinedTree> TConfinedTree::Open(const TPath &folder, TResolution) {
    TDescriptor fd = OpenFolderAt(folder.native());
    TFileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (!fd.Valid() || !::GetFileInformationByHandle(HandleOf(fd.Get()), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !IdentityOf(HandleOf(fd.Get()), identity))
        return nullptr;
    std::unique_ptr<TConfinedTree> tree(new TConfinedTree);
    tree->root_ = std::make_unique<Root>();
    Root &root = *tree->root_;
    root.finalPath = FinalPath(HandleOf(fd.Get()));
    if (root.finalPath.empty())
        return nullptr;
    root.handle = std::make_shared<TFolderHandle>(std::move(fd), root.held);
    TPath path = folder;
    if (path.native().empty() || (path.native().back() != L'\\' && path.native().back() != L'/'))
        path = TPath(path.native() + L'\\');
    tree->top_.reset(new TTreeFolder(*tree, nullptr, path.native(), IdOf(identity), root.handle));
    return tree;
}

TConfinedTree::~TConfinedTree() {
    top_.reset(); // its handle counts among the root's
}

// A walk holds every folder on its way, which a process may well do on
// Windows: none is let go, so none is opened again.
std::shared_ptr<TFolderHandle> TTreeFolder::Open() const {
    return handle_;
}

// A temporary file of ours is removed by the system when the run that made
// it ends, however it ends (see SafeReplacement_windows.cpp), so a listing has
// none to remove; a leftover where the system could not mark it is met as
// any other file.
std::vector<TTreeEntry> TTreeFolder::List(StrayTemporaries, int *error,
                                          std::vector<TPath::string_type> *) {
    std::vector<TTreeEntry> entries;
    if (error)
        *error = 0;
    const std::shared_ptr<TFolderHandle> here = Open();
    if (!here) {
        if (error)
            *error = ENOENT;
        return entries;
    }
    const HANDLE folder = HandleOf(here->fd.Get());
    std::vector<char> buffer(64 * 1024);
    for (FILE_INFO_BY_HANDLE_CLASS asked = FileFullDirectoryRestartInfo;;
         asked = FileFullDirectoryInfo) {
        if (!::GetFileInformationByHandleEx(folder, asked, buffer.data(), DWORD(buffer.size()))) {
            const DWORD failed = ::GetLastError();
            if (failed != ERROR_NO_MORE_FILES && failed != ERROR_FILE_NOT_FOUND && error)
                *error = ErrorNumberOf(failed);
            return entries;
        }
        for (std::size_t at = 0;;) {
            const auto *found = reinterpret_cast<const FILE_FULL_DIR_INFO *>(buffer.data() + at);
            const std::wstring name(found->FileName, found->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                const DWORD attributes = found->FileAttributes;
                // For a reparse point, EaSize holds its tag.
                const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                                  IsReparseTagNameSurrogate(found->EaSize);
                entries.push_back({name, link ? EntryType::Link
                                         : attributes & FILE_ATTRIBUTE_DIRECTORY
                                             ? EntryType::Folder
                                             : EntryType::File});
            }
            if (found->NextEntryOffset == 0)
                break;
            at += found->NextEntryOffset;
        }
    }
}

// A directory cannot be locked as a file is: a mutex of the session named
// after the folder's identity stands for it, which the system hands on when
// its holder ends, however it ends. Released on the thread that took it, the
// run's.
std::shared_ptr<void> TTreeFolder::HoldForRun() const {
    const std::wstring name =
        L"Local\\tarsk-folder-" + std::to_wstring(id_.device) + L'-' + std::to_wstring(id_.index);
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex)
        return nullptr;
    const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return std::shared_ptr<void>(mutex, [](HANDLE held) {
        ::ReleaseMutex(held);
        ::CloseHandle(held);
    });
}

TVisit TTreeFolder::Visit(const TTreeEntry &entry, TOpening) {
    return Meet(entry.name, entry.type);
}

TVisit TTreeFolder::Meet(const TPath::string_type &name, EntryType listed) {
    TConfinedTree::Root &root = *tree_->root_;
    // Made only for what is no folder: a walk deep down would make a long
    // path at every level.
    const auto named = [&] { return TPath(PathText() + name); };
    const auto failing = [&](int error, std::shared_ptr<TFolderHandle> holder) {
        return Unopened(name, error, std::move(holder));
    };
    const auto outside = [&] {
        return TVisit{TVisit::Kind::Outside, named(), std::nullopt, failing(EXDEV, nullptr)};
    };
    const std::shared_ptr<TFolderHandle> here = Open();
    if (!here)
        return TVisit{TVisit::Kind::File, named(), std::nullopt, failing(ENOENT, nullptr)};
    const HANDLE folder = HandleOf(here->fd.Get());

    TOpened opened = OpenEntry(folder, name, false);
    std::shared_ptr<TFolderHandle> holder = here;
    std::wstring inHolder = name;
    if (opened.fd.Valid() && opened.link) {
        // Through the link, then where it leads, by the handle it gave.
        opened = OpenEntry(folder, name, true);
        if (!opened.fd.Valid())
            return TVisit{TVisit::Kind::File, named(), std::nullopt,
                          failing(ErrorNumberOf(opened.error), nullptr)};
        const std::wstring target = FinalPath(HandleOf(opened.fd.Get()));
        if (!IsBeneath(target, root.finalPath))
            return outside();
        if (!opened.folder) {
            // Its folder, by the final path just checked, must hold that
            // very file under its name.
            const auto [folderPath, last] = SplitLast(target);
            TDescriptor targetFolder = OpenFolderAt(folderPath);
            if (!targetFolder.Valid() ||
                !IsBeneath(FinalPath(HandleOf(targetFolder.Get())), root.finalPath))
                return outside();
            const TOpened there = OpenEntry(HandleOf(targetFolder.Get()), last, false);
            if (!there.fd.Valid() || !(there.identity == opened.identity))
                return TVisit{TVisit::Kind::File, named(), std::nullopt, failing(ENOENT, nullptr)};
            holder = std::make_shared<TFolderHandle>(std::move(targetFolder), nullptr);
            inHolder = last;
        }
    }
    if (!opened.fd.Valid()) {
        const int error = ErrorNumberOf(opened.error);
        if (listed == EntryType::Folder)
            return TVisit{TVisit::Kind::Closed, named(), std::nullopt, std::nullopt, error};
        return TVisit{TVisit::Kind::File, named(), std::nullopt, failing(error, holder)};
    }
    if (!opened.folder) {
        TTreeFile::StatePtr state = TTreeFile::NewState({std::move(holder), inHolder});
        state->fd = std::move(opened.fd);
        TPath path = named();
        TTreeFile file(path, std::move(state));
        return TVisit{TVisit::Kind::File, std::move(path), std::nullopt, std::move(file)};
    }
    const FolderId id = IdOf(opened.identity);
    for (const TTreeFolder *inside = this; inside; inside = inside->outer_)
        if (inside->id_ == id)
            return TVisit{TVisit::Kind::Repeated, named(), std::nullopt, std::nullopt};
    TTreeFolder entered(*tree_, this, name, id,
                        std::make_shared<TFolderHandle>(std::move(opened.fd), root.held));
    return TVisit{TVisit::Kind::Folder, TPath(), std::move(entered), std::nullopt};
}
