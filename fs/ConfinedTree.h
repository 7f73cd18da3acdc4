#pragma once

#include "fs/FileStamp.h"
#include "fs/FolderSearch.h"
#include "fs/OpenedFile.h"
#include "fs/Paths.h"
#include "fs/SafeReplacement.h"

#include <QByteArray>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

// The folder the user picked, walked so that nothing outside it is ever
// entered, read or rewritten, however its content is changed meanwhile by
// whoever else may write it.
//
// The picked folder is opened once; links on the way to it are followed (the
// user chose it). Below it every folder is held open and its entries are
// opened relative to that handle without following links. A link met inside
// (a symbolic link, or on Windows also a junction) is followed only where it
// resolves beneath the picked folder; one that leads outside is met as an
// entry, but never entered, read or rewritten. A file is read through the
// very handle whose type was checked, and replaced relative to the handle of
// the folder that holds it.

class TConfinedTree;
class TTreeFile;

// What a listing says an entry is. Links are not followed.
enum class EntryType { Folder, File, Link, Other };

struct TTreeEntry {
    TPath::string_type name;
    EntryType type;
};

// Whether a listing removes the temporary files a run of ours left in the
// folder, or leaves them where they are (see TTreeFolder::List).
enum class StrayTemporaries { Remove, Keep };

struct TVisit;

// Whether a visit opens a file it meets, or leaves that to whoever reads it
// (TTreeFile::Meet): opening is most of what meeting a file costs, and
// readers on other threads open many at once.
enum class TOpening { Now, ByReader };

// A folder of the tree, held open. A walk deeper than the descriptors allow
// lets the handles of its outer folders go and opens them again when it comes
// back, beneath the picked folder and only if they are still the folders they
// were; a folder that is not counts as gone.
class TTreeFolder {
public:
    TTreeFolder(TTreeFolder &&other) noexcept;
    TTreeFolder &operator=(TTreeFolder &&) = delete;
    ~TTreeFolder();

    // The path the walk reached the folder by (through the names of the links
    // it followed, not their targets), ending in a separator. Made from the
    // names of the folders on the way each time it is asked: a folder holds
    // only its own name, so that a walk deep down holds little for each
    // folder it is inside.
    TPath Path() const;
    FolderId Id() const { return id_; }

    // The entries of the folder, every kind and hidden ones included, without
    // "." and "..", in the order the file system returns them. The names are
    // read at once. A folder that cannot be read, or is gone, gives no entries;
    // an error part-way ends them; neither is reported. Files that this
    // program left behind when it was killed while it replaced a file are not
    // listed: unless told to keep them they are removed, and given
    // `leftovers`, their names go there, removed or kept.
    // Given `error`, it gets the system's error number of a listing that
    // could not be had whole, and 0 otherwise.
    std::vector<TTreeEntry> List(StrayTemporaries strays = StrayTemporaries::Remove,
                                 int *error = nullptr,
                                 std::vector<TPath::string_type> *leftovers = nullptr);

    // Waits until no other run of this program holds the folder, then holds
    // it while what it gives lives; the system lets go of it when the process
    // ends, however it ends. By the folder's identity, whatever path each run
    // reached it by, so that runs over one folder go one after the other and
    // one undo pass, newest run first, puts everything back. Null where the
    // system cannot lock the folder (some network file systems): the run then
    // goes on without.
    std::shared_ptr<void> HoldForRun() const;

    // What the entry is now (it may have changed since the listing): a folder
    // to enter, a folder already on the walk's path, a file to read and
    // replace, or a link leading outside. By the reader's opening, an entry
    // listed as a file is taken for one, named and not opened yet, where the
    // system lets a reader open it (on Windows it is opened now).
    TVisit Visit(const TTreeEntry &entry, TOpening opening = TOpening::Now);

private:
    friend class TConfinedTree;
    // `name` is the folder's name in `outer`, or for the picked folder its
    // whole path, separator included.
    TTreeFolder(TConfinedTree &tree, const TTreeFolder *outer, TPath::string_type name, FolderId id,
                std::shared_ptr<TFolderHandle> handle);
    // Path() as text, for a path to be made of it.
    TPath::string_type PathText() const;
    // The path beneath the picked folder, names joined by '/' (Linux's walk
    // opens a folder again by it).
    std::string InTree() const;
    // The open handle, opened again if it was let go; null when the folder is
    // gone or is another folder now.
    std::shared_ptr<TFolderHandle> Open() const;
    // Opens what the entry names now, relative to this folder.
    TVisit Meet(const TPath::string_type &name, EntryType listed);
    // The entry `name` of this folder, in `holder` (none where the folder
    // is gone), that could not be opened for `error`: its reader raises it.
    TTreeFile Unopened(const TPath::string_type &name, int error,
                       std::shared_ptr<TFolderHandle> holder) const;

    TConfinedTree *tree_;
    const TTreeFolder *outer_; // the folder the walk came from, or null at the top
    TPath::string_type name_;
    FolderId id_;
    mutable std::shared_ptr<TFolderHandle> handle_;
};

// What TTreeFile::Meet found.
enum class TMeeting {
    Before,  // the walk met the file already
    Now,     // met now: a file, or a name that could not be opened (Open tells why)
    Changed, // a folder or a link now, where the listing had a file: a walk
             // visits it again in its place (TConfinedTree::Reach)
};

// A file of the tree: the handle opened when it was met, the folder that
// holds it (the folder of a link's target, for a link), and its name there.
// Every message names it by Path().
class TTreeFile {
public:
    TTreeFile(TTreeFile &&) noexcept;
    TTreeFile &operator=(TTreeFile &&) noexcept;
    ~TTreeFile();

    // The file at `path` on its own, not as part of a tree: links on the way
    // and at the end are followed wherever they lead, since the caller chose
    // the path.
    static TTreeFile AtPath(const TPath &path);

    const TPath &Path() const { return path_; }

    // The whole content, as long as the file was when it was opened (see
    // TOpenedFile), read through the handle opened when the file was met
    // (checked to be a regular file), or, read again, through a handle opened
    // anew in the folder that holds it, without following links. Raises
    // EFOpenError ("Cannot open file ...") when it could not be opened or is
    // no regular file, EReadError when reading fails part-way. Given
    // `noFile`, a file that was gone (or is a folder) sets it and gives no
    // bytes instead of the open error. Given `stamp`, it is set to the stamp
    // of what was read.
    QByteArray Read(bool *noFile = nullptr, TFileStamp *stamp = nullptr);
    // The same file opened, to be read in pieces (or whole) up to the size it
    // had then; the same errors. Null where `noFile` is set.
    std::shared_ptr<const TOpenedFile> Open(bool *noFile = nullptr);
    // The file as Read or Open opened it last, held open since; null before.
    std::shared_ptr<const TOpenedFile> Opened() const;
    // Lets go of what Read or Open opened, once the file is to be left as it
    // is; reading it again opens it anew.
    void LetGo();
    // Opens a file that a visit left to its reader (TOpening::ByReader), on
    // the reader's thread, as Visit would have: without following a link.
    // Open and Read meet such a file first themselves; what has become a
    // folder or a link is then no regular file to them.
    TMeeting Meet();

    // The size of the file as the walk (or Meet) met it, before it is read;
    // nullopt once it is read, before it is met, or where it could not be
    // opened.
    std::optional<qint64> SizeAsMet() const;
    // Tells the system that the file met is to be read soon, so that it reads
    // it from the disk meanwhile (where the system takes such advice).
    void WillBeRead() const;
    // The stamp of the file the name leads to now (a link's name is no file),
    // or nullopt where there is none.
    std::optional<TFileStamp> Stamp() const;

    // The one safe replacement of the program, in two steps (see
    // TPreparedReplacement). The new content goes to a temporary file in the
    // folder that holds the file, reaches the disk, and at the commit is
    // renamed over the file, which keeps its permission bits and, where the
    // process may set them, its owner and group. Other hard links keep the old
    // content; a link met in the tree stays a link and its target is
    // replaced. A file nobody may write (no write bit at all, or none that
    // applies to this user) is refused with EFCreateError, unless `readOnly`
    // says to replace it. Given `modifiedNs` (as TFileStamp::modifiedNs), the
    // new content carries that modification time instead of the time it was
    // written, as a file put back to its old content does; a failure while
    // writing raises EWriteError. Once read, the name must still lead to the
    // file that was read when the new content is renamed over it; otherwise
    // nothing is renamed and EFCreateError is raised. A stop asked for
    // meanwhile (SIGTERM, SIGINT, SIGHUP, SIGQUIT) waits until the file is
    // replaced or the temporary file removed. No temporary file is left,
    // except after SIGKILL or a power cut in the instant between naming it
    // and renaming it; it carries a mark (see TTreeFolder::List) so that the
    // next run removes it.
    TPreparedReplacement Prepare(const TContentProducer &produce,
                                 ReadOnlyFiles readOnly = ReadOnlyFiles::Refuse,
                                 std::optional<std::int64_t> modifiedNs = std::nullopt);
    // Both steps at once.
    void Replace(std::initializer_list<QByteArrayView> parts);
    void Replace(const TContentProducer &produce);

private:
    friend class TTreeFolder;
    // What a file of the tree is on every system: the folder that holds it,
    // its name there, why it could not be opened when it was met, and
    // whether it stands on its own (AtPath).
    struct Place {
        std::shared_ptr<TFolderHandle> holder;
        TPath::string_type name;
        int openError = 0;
        bool atPath = false;
    };
    // The rest of what it is, each system's own: its half makes one, with
    // the deleter that knows it.
    struct State;
    using StatePtr = std::unique_ptr<State, void (*)(State *)>;
    static StatePtr NewState(Place place);
    TTreeFile(TPath path, StatePtr state);
    TPath path_;
    StatePtr state_;
};

// What TTreeFolder::Visit found.
struct TVisit {
    enum class Kind {
        Folder,   // a folder of the tree, open in `folder`
        Repeated, // a folder the walk is inside already (a link leading back): not entered again
        File,     // anything else inside the tree (also a file that is gone), in `file`
        Outside,  // a link whose target lies outside the picked folder; `file` names it, and
                  // can neither be read nor replaced
        Closed,   // a folder that cannot be opened: it contributes nothing
    };
    Kind kind;
    TPath path; // the entry's path as the walk met it; for a Folder, its folder's Path() tells
    std::optional<TTreeFolder> folder;
    std::optional<TTreeFile> file;
    int error = 0; // Closed: the system's error number
    // A File reached through a link inside the tree: the folder that holds
    // what the link leads to, and its name there. Where the system does not
    // tell, a link is taken for a file of its own.
    std::optional<FolderId> targetFolder = std::nullopt;
    TPath::string_type targetName = {};
};

// How a path beneath the picked folder is resolved: by the kernel, where it
// can (openat2 with RESOLVE_BENEATH), or always one name at a time, the way
// it is where the kernel cannot.
enum class TResolution { Kernel, NameByName };

// The picked folder, open for one run.
class TConfinedTree {
public:
    // Opens `folder` (links on the way followed); null when it is no folder
    // or cannot be opened.
    static std::unique_ptr<TConfinedTree> Open(const TPath &folder,
                                               TResolution resolution = TResolution::Kernel);
    ~TConfinedTree();
    TConfinedTree(const TConfinedTree &) = delete;
    TConfinedTree &operator=(const TConfinedTree &) = delete;

    // The picked folder itself; its path is the one given, with a separator
    // appended.
    TTreeFolder &Top() { return *top_; }

    // The entry at `path`, names beneath the picked folder, met as a walk
    // would meet it there: one name at a time, each folder on the way held
    // open and entered by TTreeFolder::Visit, so that links are followed only
    // while they stay beneath the picked folder, no name is looked up twice
    // and no limit on the length of a path applies. Gives a File or an
    // Outside visit, or a Closed one with an error number: ENOTDIR when a
    // name on the way is gone or no folder, EISDIR when the entry is a
    // folder, EXDEV when `path` is absolute or holds "." or ".." (such a path
    // names nothing a walk meets), the system's own when a folder on the way
    // cannot be opened.
    // Given `way`, a folder at the end is a Folder visit, or Repeated where
    // it is one on the way; the folders on the way are kept in `way`, which
    // must outlive the folder while it is walked.
    using TWay = std::vector<std::unique_ptr<TTreeFolder>>;
    TVisit Reach(const TPath &path, TWay *way = nullptr);

    struct Root;

private:
    friend class TTreeFolder;
    TConfinedTree() = default;
    std::unique_ptr<Root> root_;
    std::unique_ptr<TTreeFolder> top_;
};
