#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

// A file or folder name in the system's own form: bytes on Linux, UTF-16 on
// Windows. Names that are not valid text in any encoding are still reachable.
using TPath = std::filesystem::path;

// A path as the user reads it. Bytes of a Linux name that are not UTF-8 are
// shown as \xNN so that every name stays readable and distinct.
QString DisplayPath(const TPath &path);

// A path from text the user or the window gave.
TPath PathFromText(const QString &text);

// The messages of the errors of files, naming the file as the user reads it
// and closing with the system's reason.
QString OpenErrorMessage(const TPath &path, const QString &reason);   // "Cannot open file ..."
QString ReadErrorMessage(const TPath &path, const QString &reason);   // "Stream read error ..."
QString CreateErrorMessage(const TPath &path, const QString &reason); // "Cannot create file ..."
QString WriteErrorMessage(const TPath &path, const QString &reason);  // "Stream write error ..."

// True when a file (not a folder) exists at `path`; links are followed.
bool FileExists(const TPath &path);

// True when a folder exists at `path`; links are followed.
bool DirectoryExists(const TPath &path);

// What identifies a file's content as it was read: when any of it differs
// later, the file was changed or replaced in between.
struct TFileStamp {
    std::uintmax_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const TFileStamp &) const = default;
};

// The whole content of a file. Raises EFOpenError ("Cannot open file ...")
// when it cannot be opened, EReadError when reading fails part-way. Given
// `noFile`, a path where there is no file (or a folder) sets it and gives no
// bytes instead of the open error: one open instead of a test and an open,
// for a walk that asks this of every page. Given `stamp`, it is set to the
// stamp of the file that was read.
QByteArray ReadWholeFile(const TPath &path, bool *noFile = nullptr, TFileStamp *stamp = nullptr);

// Replaces the content of the file at `path` with `parts`, one after the other, or leaves it
// exactly as it was. The bytes go to a temporary file in the same folder, reach the disk and are
// then renamed over the file, which keeps its permission bits and, where the process may set them,
// its owner and group. A link to a file stays a link and its target is replaced. A file nobody may
// write (no write bit at all, or none that applies to this user) is refused with EFCreateError; a
// failure while writing raises EWriteError. No temporary file is left.
void ReplaceFileSafely(const TPath &path, std::initializer_list<QByteArrayView> parts);

// Hands one piece of the new content to the replacement.
using TContentWriter = std::function<void(QByteArrayView)>;
// Writes the whole new content through the writer it is given, piece by piece,
// so that content larger than memory never has to be held at once. Anything
// it throws leaves the file as it was, and no temporary file, and is passed on.
using TContentProducer = std::function<void(const TContentWriter &)>;

// The same replacement, with the content produced while it is written.
void ReplaceFileSafely(const TPath &path, const TContentProducer &produce);

// The stamp of the file at `path` now (links followed), or nullopt where
// there is no regular file.
std::optional<TFileStamp> StampOf(const TPath &path);

class TFolderHandle; // an open folder (ConfinedTree.cpp)

// A folder a replacement renamed a file into, held open so that it can be
// brought to the disk later, once for all the files it got: the renames in it
// then stay through a power cut. Ordered by the folder it is, whatever path or
// handle it was reached by.
class TFolderToFlush {
public:
    TFolderToFlush(std::shared_ptr<TFolderHandle> folder, std::uintmax_t device,
                   std::uintmax_t inode);
    void Flush() const;
    bool operator<(const TFolderToFlush &other) const;

private:
    std::shared_ptr<TFolderHandle> folder_;
    std::uintmax_t device_, inode_;
};

// A replacement in two steps, so that the slow one can run ahead on another
// thread: PrepareReplacement (or TTreeFile::Prepare) does every check and
// brings the new content to the disk in a temporary file beside the file;
// Commit() then puts it in the file's place, provided the file's name still
// leads to the file that was checked. Dropped without a commit, it leaves the
// file as it was and no temporary file behind.
class TPreparedReplacement {
public:
    TPreparedReplacement(TPreparedReplacement &&) noexcept;
    TPreparedReplacement &operator=(TPreparedReplacement &&) noexcept;
    ~TPreparedReplacement();

    // Raises EFCreateError when the file cannot be replaced; it then keeps its
    // content. At most once.
    void Commit();
    // The folder that holds the replaced file (a link's target's folder).
    TFolderToFlush Folder() const;

    struct State;

private:
    TPreparedReplacement();
    friend class TTreeFile;
    std::unique_ptr<State> state_;
};
TPreparedReplacement PrepareReplacement(const TPath &path, const TContentProducer &produce);
