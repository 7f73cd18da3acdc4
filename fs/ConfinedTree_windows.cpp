// The confined tree on Windows, by the same rule for symbolic links and
// junctions: an entry that is a reparse point is opened through it, and
// followed only when the final path of what it leads to lies beneath the
// final path of the picked folder. Windows has no openat: the file is then
// read and replaced by its final path, checked when it was met, so that a
// swap in the instant between the check and the use is not caught as it is
// on Linux. The temporary files are QSaveFile's own.
#include "fs/ConfinedTree.h"

#include "fs/Errors.h"
#include "fs/Files.h"

#include <cerrno>
#include <string>
#include <windows.h>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The final path of an open handle, without the "\\?\" prefix; empty when
// it cannot be had.
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()),
                                                    FILE_NAME_NORMALIZED);
        if (got == 0)
            return {};
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(got + 1);
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path.substr(4);
    return path;
}

// True when `path` is `folder` or lies beneath it; names compare without case.
bool IsBeneath(const std::wstring &path, const std::wstring &folder) {
    if (folder.empty() || path.size() < folder.size() ||
        CompareStringOrdinal(path.data(), int(folder.size()), folder.data(), int(folder.size()),
                             TRUE) != CSTR_EQUAL)
        return false;
    return path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
}

FolderId IdOf(const BY_HANDLE_FILE_INFORMATION &info) {
    return FolderId{info.dwVolumeSerialNumber,
                    (std::uintmax_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

class TFolderHandle {
public:
    explicit TFolderHandle(HANDLE open) : handle(open) {}
    ~TFolderHandle() { CloseHandle(handle); }
    TFolderHandle(const TFolderHandle &) = delete;
    TFolderHandle &operator=(const TFolderHandle &) = delete;
    HANDLE handle;
};

struct TConfinedTree::Root {
    std::shared_ptr<TFolderHandle> handle;
    std::wstring finalPath;
};

struct TTreeFile::State {
    TPath target; // the final path of the file, checked beneath the picked folder
    bool outside = false;
};

TTreeFile::TTreeFile(TPath path, std::unique_ptr<State> state)
    : path_(std::move(path)), state_(std::move(state)) {}
TTreeFile::TTreeFile(TTreeFile &&) noexcept = default;
TTreeFile &TTreeFile::operator=(TTreeFile &&) noexcept = default;
TTreeFile::~TTreeFile() = default;

TTreeFile TTreeFile::AtPath(const TPath &path) {
    auto state = std::make_unique<State>();
    state->target = path;
    return TTreeFile(path, std::move(state));
}

QByteArray TTreeFile::Read(bool *noFile, TFileStamp *stamp) {
    if (state_->outside)
        throw EFOpenError(OpenErrorMessage(path_, SystemErrorText(EXDEV)));
    return ReadWholeFile(state_->target, noFile, stamp);
}

std::optional<TFileStamp> TTreeFile::Stamp() const {
    return state_->outside ? std::nullopt : StampOf(state_->target);
}

TPreparedReplacement TTreeFile::Prepare(const TContentProducer &produce, ReadOnlyFiles) {
    if (state_->outside)
        throw EFCreateError(CreateErrorMessage(path_, SystemErrorText(EXDEV)));
    return PrepareReplacement(state_->target, produce);
}

std::unique_ptr<TConfinedTree> TConfinedTree::Open(const TPath &folder) {
    const HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    auto open = std::make_shared<TFolderHandle>(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    std::unique_ptr<TConfinedTree> tree(new TConfinedTree);
    tree->root_ = std::make_unique<Root>();
    tree->root_->handle = open;
    tree->root_->finalPath = FinalPath(handle);
    TPath path = folder;
    if (path.native().empty() || path.native().back() != L'\\')
        path = TPath(path.native() + L'\\');
    tree->top_.reset(
        new TTreeFolder(*tree, nullptr, std::move(path), std::string(), IdOf(info), open));
    return tree;
}

TConfinedTree::~TConfinedTree() {
    top_.reset(); // its handle counts among the root's
}

// Windows lets a process hold millions of handles: none is let go.
std::shared_ptr<TFolderHandle> TTreeFolder::Open() const {
    return handle_;
}

// Our temporary files there are QSaveFile's, which removes its own.
std::vector<TTreeEntry> TTreeFolder::List(StrayTemporaries, int *error) {
    std::vector<TTreeEntry> entries;
    if (error)
        *error = 0;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW((path_.native() + L'*').c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return entries;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const DWORD attributes = found.dwFileAttributes;
        entries.push_back({name, attributes & FILE_ATTRIBUTE_REPARSE_POINT ? EntryType::Link
                                 : attributes & FILE_ATTRIBUTE_DIRECTORY   ? EntryType::Folder
                                                                           : EntryType::File});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

TVisit TTreeFolder::Meet(const TPath::string_type &name, EntryType listed) {
    const TPath path(path_.native() + name);
    const auto file = [&](TPath target, bool outside) {
        auto state = std::make_unique<TTreeFile::State>();
        state->target = std::move(target);
        state->outside = outside;
        return TTreeFile(path, std::move(state));
    };
    // Opened as it is first, to tell a symbolic link or a junction; then,
    // for one of those, through it.
    HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE && !GetFileInformationByHandle(handle, &info)) {
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        if (listed == EntryType::Folder)
            return TVisit{TVisit::Kind::Closed, path, std::nullopt, std::nullopt,
                          GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO};
        return TVisit{TVisit::Kind::File, path, std::nullopt, file(path, false)};
    }
    auto open = std::make_shared<TFolderHandle>(handle);
    const std::wstring target = FinalPath(handle);
    if (!IsBeneath(target, tree_->root_->finalPath))
        return TVisit{TVisit::Kind::Outside, path, std::nullopt, file(path, true)};
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return TVisit{TVisit::Kind::File, path, std::nullopt, file(TPath(target), false)};
    const FolderId id = IdOf(info);
    for (const TTreeFolder *inside = this; inside; inside = inside->outer_)
        if (inside->id_ == id)
            return TVisit{TVisit::Kind::Repeated, path, std::nullopt, std::nullopt};
    TTreeFolder folder(*tree_, this, TPath(path.native() + L'\\'), std::string(), id,
                       std::move(open));
    return TVisit{TVisit::Kind::Folder, path, std::move(folder), std::nullopt};
}
