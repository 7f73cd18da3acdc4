// The confined tree on Linux: every folder below the picked one is held open
// by a descriptor and its entries are opened relative to it without following
// links; a link is followed by resolving its target beneath the picked folder
// (Beneath_linux.h). A file is read through the descriptor its type was checked on,
// and replaced relative to the folder that holds it (ReplaceInFolder_linux.h).
#include "fs/ConfinedTree.h"

#include "fs/FileLock.h"

#include "fs/Beneath_linux.h"
#include "fs/Errors.h"
#include "fs/OpenedFile.h"
#include "fs/ReplaceInFolder_linux.h"


#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FolderId IdOf(const struct stat &st) {
    return FolderId{std::uintmax_t(st.st_dev), std::uintmax_t(st.st_ino)};
}

// The path `path` names beneath a folder, joined to `more`.
std::string Join(const std::string &path, const std::string &more) {
    return path.empty() ? more : path + '/' + more;
}

TFileStamp StampOfStat(const struct stat &st) {
    return {std::uintmax_t(st.st_dev),
            std::uintmax_t(st.st_ino),
            std::uintmax_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
            (st.st_mode & 0222) == 0};
}

} // namespace

// What a file of the tree is made of.
struct TTreeFile::State : Place {
    explicit State(Place place) : Place(std::move(place)) {}
    TDescriptor fd;                            // opened when the file was met, until it is read
    std::optional<struct stat> met;            // what `fd` was when the file was met
    std::string linkTarget;                    // what the link met names, where it leads nowhere
    bool toMeet = false;                       // named by the walk, to be opened by its reader
    std::optional<struct stat> read;           // the file that was read last, once it was
    std::shared_ptr<const TOpenedFile> opened; // ... held open

    int Folder() const { return holder ? holder->fd.Get() : -1; }
    // What `fd` is: as the walk found it when it met the file, without asking
    // the system again.
    bool StatOfFd(struct stat &st) const {
        if (met)
            st = *met;
        return met || ::fstat(fd.Get(), &st) == 0;
    }
};

TTreeFile::StatePtr TTreeFile::NewState(Place place) {
    return {new State(std::move(place)), [](State *state) { delete state; }};
}

TMeeting TTreeFile::Meet() {
    State &s = *state_;
    if (!s.toMeet)
        return TMeeting::Before;
    s.toMeet = false;
    s.fd = TDescriptor(::openat(s.Folder(), s.name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (s.fd.Valid() && ::fstat(s.fd.Get(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            s.met = st;
            return TMeeting::Now;
        }
        s.openError = EISDIR;
    } else {
        s.openError = errno;
    }
    s.fd.Reset();
    return s.openError == EISDIR || s.openError == ELOOP ? TMeeting::Changed : TMeeting::Now;
}

std::shared_ptr<const TOpenedFile> TTreeFile::Open(bool *noFile) {
    State &s = *state_;
    if (noFile)
        *noFile = false;
    Meet();
    // Non-blocking opens, so that a named pipe or a device is refused instead
    // of hanging the window.
    if (!s.fd.Valid() && s.atPath) {
        s.fd = TDescriptor(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        s.openError = s.fd.Valid() ? 0 : errno;
    } else if (!s.fd.Valid() && s.read && s.Folder() >= 0) { // read again
        s.fd = TDescriptor(::openat(s.Folder(), s.name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        s.openError = s.fd.Valid() ? 0 : errno;
    }
    if (!s.fd.Valid()) {
        const int error = s.openError ? s.openError : ENOENT;
        if (noFile && (error == ENOENT || error == ENOTDIR || error == EISDIR)) {
            *noFile = true;
            return nullptr;
        }
        if (!s.linkTarget.empty())
            throw DanglingLinkError(path_, QString::fromLocal8Bit(s.linkTarget));
        throw OpenError(path_, error);
    }
    // What the walk found the descriptor to be is its stamp: a change since
    // shows when the name is looked at again before the file is replaced.
    struct stat st;
    const bool statted = s.StatOfFd(st);
    s.met.reset();
    TDescriptor fd = std::move(s.fd);
    if (noFile && statted && S_ISDIR(st.st_mode)) {
        *noFile = true;
        return nullptr;
    }
    if (!statted || !S_ISREG(st.st_mode)) {
        const int error = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
        if (error != 0)
            throw OpenError(path_, error);
        throw EFOpenError(TError{.kind = TErrorKind::NotRegularFile, .path = path_});
    }
    s.read = st;
    s.opened = TOpenedFile::Adopt(path_, fd.Release(), StampOfStat(st));
    return s.opened;
}

std::optional<qint64> TTreeFile::SizeAsMet() const {
    const State &s = *state_;
    struct stat st;
    if (!s.fd.Valid() || !s.StatOfFd(st) || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

void TTreeFile::WillBeRead() const {
    if (state_->fd.Valid())
        (void)::posix_fadvise(state_->fd.Get(), 0, 0, POSIX_FADV_WILLNEED);
}

std::shared_ptr<const TOpenedFile> TTreeFile::Opened() const {
    return state_->opened;
}

void TTreeFile::LetGo() {
    state_->opened.reset();
}

std::optional<TFileStamp> TTreeFile::Stamp() const {
    const State &s = *state_;
    struct stat st;
    if (s.atPath && !s.holder ? ::stat(path_.c_str(), &st) != 0
                              : s.Folder() < 0 || ::fstatat(s.Folder(), s.name.c_str(), &st,
                                                            AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return StampOfStat(st);
}

TPreparedReplacement TTreeFile::Prepare(const TContentProducer &produce, ReadOnlyFiles readOnly,
                                        std::optional<std::int64_t> modifiedNs) {
    State &s = *state_;
    if (s.atPath && !s.holder) {
        // A link keeps being a link: the file it leads to is the one replaced.
        std::string target = path_.native();
        struct stat st;
        if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char *resolved = ::realpath(target.c_str(), nullptr);
            if (!resolved)
                throw CreateError(path_, errno);
            target = resolved;
            std::free(resolved);
        }
        const auto slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : target.substr(0, slash);
        TDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd.Valid())
            throw CreateError(path_, errno);
        s.name = slash == std::string::npos ? target : target.substr(slash + 1);
        s.holder = std::make_shared<TFolderHandle>(std::move(fd), nullptr);
    }
    if (s.Folder() < 0) // met as a link whose target could not be reached
        throw CreateError(path_, s.openError ? s.openError : ENOENT);
    return PrepareInFolder(path_, s.holder, s.name, s.read, produce, readOnly, modifiedNs);
}

std::unique_ptr<TConfinedTree> TConfinedTree::Open(const TPath &named, TResolution resolution) {
    std::optional<std::string> real;
    const TDescriptor found = OpenNamedFolder(named.native(), real);
    TDescriptor fd(found.Valid() ? ::openat(found.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : -1);
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        return nullptr;
    // Reached through a link, the folder is named by its real path: what
    // the run reports is where it works.
    const TPath folder = real ? TPath(*real) : named;
    std::unique_ptr<TConfinedTree> tree(new TConfinedTree);
    tree->root_ = std::make_unique<Root>();
    Root &root = *tree->root_;
    root.handle = std::make_shared<TFolderHandle>(std::move(fd), root.held);
    root.resolution = resolution;

    // The names an absolute link may give the picked folder: the path the
    // user picked, the folder's real path and the path it was named by, each
    // only while it still leads to the folder that was opened.
    std::error_code ec, namedEc;
    const TPath picked = std::filesystem::absolute(folder, ec).lexically_normal();
    const TPath given = std::filesystem::absolute(named, namedEc).lexically_normal();
    char *resolved = ::realpath(folder.c_str(), nullptr);
    for (std::string name :
         {ec ? std::string() : picked.native(), resolved ? std::string(resolved) : std::string(),
          namedEc || given == picked ? std::string() : given.native()}) {
        struct stat there;
        if (name.empty() || ::stat(name.c_str(), &there) != 0 || !SameFile(there, st))
            continue;
        while (!name.empty() && name.back() == '/')
            name.pop_back(); // the root folder becomes the empty name
        root.names.push_back(name);
    }
    std::free(resolved);

    // A sixteenth of the descriptors the process may open, and no more than
    // 256: a run holds a quarter of them in all, the folders on the walk's
    // way a quarter of that; the rest stay for the files, the window and the
    // system.
    root.budget = int(std::clamp<long>(OpenDescriptorLimit() / 16, 4, 256));

    TPath path = folder;
    if (path.native().empty() || path.native().back() != '/')
        path = TPath(path.native() + '/');
    tree->top_.reset(new TTreeFolder(*tree, nullptr, path.native(), IdOf(st), root.handle));
    return tree;
}

TConfinedTree::~TConfinedTree() {
    top_.reset(); // its handle counts among the root's
}

std::string TTreeFolder::InTree() const {
    std::string inTree;
    for (const TTreeFolder *at = this; at->outer_; at = at->outer_)
        inTree = Join(at->name_, inTree);
    return inTree;
}

std::shared_ptr<TFolderHandle> TTreeFolder::Open() const {
    if (handle_)
        return handle_;
    TConfinedTree::Root &root = *tree_->root_;
    const TDescriptor found = root.ResolveFolder(InTree());
    if (!found.Valid())
        return nullptr;
    TDescriptor fd(::openat(found.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || IdOf(st) != id_)
        return nullptr;
    handle_ = std::make_shared<TFolderHandle>(std::move(fd), root.held);
    return handle_;
}

// The lock of a description of the folder of its own (FileLock.h).
std::shared_ptr<void> TTreeFolder::HoldForRun() const {
    const std::shared_ptr<TFolderHandle> here = Open();
    if (!here)
        return nullptr;
    auto held = std::make_shared<TDescriptor>(
        ::openat(here->fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held->Valid() || !LockFile(held->Get()))
        return nullptr;
    return held;
}

TVisit TTreeFolder::Visit(const TTreeEntry &entry, TOpening opening) {
    if (opening == TOpening::Now || entry.type != EntryType::File)
        return Meet(entry.name, entry.type);
    std::shared_ptr<TFolderHandle> holder = Open();
    if (!holder) // the folder went away or is another one now: as Meet finds it
        return Meet(entry.name, entry.type);
    TPath path(PathText() + entry.name);
    TTreeFile::StatePtr state = TTreeFile::NewState({std::move(holder), entry.name});
    state->toMeet = true;
    TTreeFile file(path, std::move(state));
    return TVisit{TVisit::Kind::File, std::move(path), std::nullopt, std::move(file)};
}

TVisit TTreeFolder::Meet(const TPath::string_type &name, EntryType listed) {
    TConfinedTree::Root &root = *tree_->root_;
    // Made only for what is no folder: a walk deep down would make a long
    // path at every level.
    const auto named = [&] { return TPath(PathText() + name); };
    std::string linkNames; // what the entry names, for a link
    const auto failing = [&](int error, std::shared_ptr<TFolderHandle> holder) {
        TTreeFile file = Unopened(name, error, std::move(holder));
        if (error == ENOENT || error == ENOTDIR)
            file.state_->linkTarget = linkNames;
        return file;
    };
    const auto fileFailing = [&](int error, std::shared_ptr<TFolderHandle> holder) {
        return TVisit{TVisit::Kind::File, named(), std::nullopt, failing(error, std::move(holder))};
    };
    // A link leading outside can be named, never read nor replaced.
    const auto outside = [&] {
        return TVisit{TVisit::Kind::Outside, named(), std::nullopt, failing(EXDEV, nullptr)};
    };
    // Where the entry leads: this folder and the name, or for a link the
    // folder that holds its target and the target's name there (most entries
    // are no link: nothing of theirs is copied).
    std::shared_ptr<TFolderHandle> holder = Open();
    if (!holder) // the folder went away or is another one now
        return fileFailing(ENOENT, nullptr);
    // Where the holder lies beneath the picked folder, once a link led
    // elsewhere; this folder's until then, made only for a link.
    std::optional<std::string> holderInTree;
    const std::string *target = &name;
    std::string linkTarget;
    bool link = listed == EntryType::Link;
    for (int links = 0;;) {
        TDescriptor fd;
        if (!link) {
            fd = TDescriptor(::openat(holder->fd.Get(), target->c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!fd.Valid() && errno != ELOOP) {
                const int error = errno;
                if (listed == EntryType::Folder && links == 0)
                    return TVisit{TVisit::Kind::Closed, named(), std::nullopt, std::nullopt, error};
                return fileFailing(errno, holder);
            }
        }
        if (fd.Valid()) {
            struct stat st;
            if (::fstat(fd.Get(), &st) != 0)
                return fileFailing(errno, holder);
            if (!S_ISDIR(st.st_mode)) {
                TTreeFile::StatePtr state = TTreeFile::NewState({std::move(holder), *target});
                state->fd = std::move(fd);
                state->met = st;
                TPath path = named();
                TVisit visit{TVisit::Kind::File, path, std::nullopt, std::nullopt};
                struct stat folderStat;
                if (links > 0 && ::fstat(state->holder->fd.Get(), &folderStat) == 0) {
                    visit.targetFolder = IdOf(folderStat);
                    visit.targetName = *target;
                }
                visit.file.emplace(TTreeFile(std::move(path), std::move(state)));
                return visit;
            }
            const FolderId id = IdOf(st);
            for (const TTreeFolder *inside = this; inside; inside = inside->outer_)
                if (inside->id_ == id)
                    return TVisit{TVisit::Kind::Repeated, named(), std::nullopt, std::nullopt};
            // Keep within the budget: let go the handle of the outermost
            // folder held on the way here (never the picked folder's).
            if (*root.held >= root.budget) {
                TTreeFolder *outermost = nullptr;
                for (const TTreeFolder *inside = this; inside->outer_; inside = inside->outer_)
                    if (inside->handle_ && inside != this)
                        outermost = const_cast<TTreeFolder *>(inside);
                if (outermost)
                    outermost->handle_.reset();
            }
            TTreeFolder folder(*tree_, this, name, id,
                               std::make_shared<TFolderHandle>(std::move(fd), root.held));
            return TVisit{TVisit::Kind::Folder, TPath(), std::move(folder), std::nullopt};
        }

        // A link: its target, beneath the picked folder.
        if (++links > kMaxLinks)
            return fileFailing(ELOOP, nullptr);
        const std::optional<std::string> content = ReadLink(holder->fd.Get(), *target);
        if (!content) {
            if (errno == EINVAL) { // no link (any more): open it as it is now
                link = false;
                continue;
            }
            return fileFailing(errno, nullptr);
        }
        if (links == 1)
            linkNames = *content;
        std::string full;
        if (!content->empty() && content->front() == '/') {
            const std::optional<std::string> beneath = root.Beneath(*content);
            if (!beneath)
                return outside();
            full = *beneath;
        } else {
            full = Join(holderInTree ? *holderInTree : InTree(), *content);
        }
        // The folder part first, then the last name in it, which may be a
        // link again. A target ending in "..", "." or a separator is a folder.
        while (!full.empty() && full.back() == '/')
            full.pop_back();
        const std::size_t slash = full.rfind('/');
        std::string last = slash == std::string::npos ? full : full.substr(slash + 1);
        std::string folderPart = slash == std::string::npos ? std::string() : full.substr(0, slash);
        if (last.empty() || last == "." || last == "..") {
            folderPart = full;
            last = ".";
        }
        TDescriptor folder = root.ResolveFolder(folderPart);
        if (!folder.Valid()) {
            if (errno == EXDEV)
                return outside();
            return fileFailing(errno, nullptr);
        }
        holder = std::make_shared<TFolderHandle>(std::move(folder), root.held);
        holderInTree = std::move(folderPart);
        linkTarget = std::move(last);
        target = &linkTarget;
        link = false;
    }
}
