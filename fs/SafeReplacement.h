#pragma once

#include "fs/ByteSource.h"
#include "fs/Paths.h"

#include <QByteArrayView>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>

// The one safe replacement of a file's content, in two steps: the new content
// reaches the disk in a temporary file beside the file, then takes the file's
// place in one rename, or the file keeps its content and no temporary file is
// left. What it promises in full is told at TTreeFile::Prepare and
// ReplaceFileSafely, its two ways in.

// Hands the new content to the replacement, a piece at a time; a part that
// stands in another file already can be copied from it instead.
class TContentWriter {
public:
    using Write = std::function<void(QByteArrayView)>;
    using Copy = std::function<void(const TByteSource &, qint64 offset, qint64 length)>;

    // A writer of pieces only: what is copied goes through it in pieces.
    template <class Callable,
              class = std::enable_if_t<std::is_invocable_v<const Callable &, QByteArrayView>>>
    TContentWriter(Callable write) : write_(std::move(write)) {}
    TContentWriter(Write write, Copy copy) : write_(std::move(write)), copy_(std::move(copy)) {}

    void operator()(QByteArrayView bytes) const { write_(bytes); }
    // Writes `length` bytes of `source` from `offset` on: where the writer
    // and the source let it, in the system without passing through memory.
    void CopyFrom(const TByteSource &source, qint64 offset, qint64 length) const;
    // The same through `write` a piece at a time.
    static void CopyInPieces(const Write &write, const TByteSource &source, qint64 offset,
                             qint64 length);

private:
    Write write_;
    Copy copy_;
};
// Writes the whole new content through the writer it is given, piece by piece,
// so that content larger than memory never has to be held at once. Anything
// it throws leaves the file as it was, and no temporary file, and is passed on.
using TContentProducer = std::function<void(const TContentWriter &)>;

// The producer that writes `parts`, one after the other. It refers to them:
// it serves a replacement made while they live.
TContentProducer ContentOf(std::initializer_list<QByteArrayView> parts);

// Runs `produce` into the temporary file open in `fd` that is to replace
// `path`: its pieces written whole, a part of an open file copied by the
// system where it can (CopyFileContent). `written`, when given, is told the
// bytes of every stretch once it is written. Raises EWriteError naming
// `path` when a write fails. Each system's replacement writes its temporary
// file through it.
void ProduceInto(int fd, const TPath &path, const TContentProducer &produce,
                 const std::function<void(qint64 bytes)> &written = {});

class TFolderHandle; // an open folder, each system's own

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
// Whether a file nobody may write is replaced all the same, provided its
// folder lets the user replace it. It keeps its permission bits, and so stays
// read-only.
enum class ReadOnlyFiles { Refuse, Replace };

class TPreparedReplacement {
public:
    // What the system's preparation made ready; only it can make one.
    struct State;
    explicit TPreparedReplacement(std::unique_ptr<State> state);
    TPreparedReplacement(TPreparedReplacement &&) noexcept;
    TPreparedReplacement &operator=(TPreparedReplacement &&) noexcept;
    ~TPreparedReplacement();

    // Raises EFCreateError when the file cannot be replaced; it then keeps its
    // content. At most once.
    void Commit();
    // The folder that holds the replaced file (a link's target's folder).
    TFolderToFlush Folder() const;

private:
    std::unique_ptr<State> state_;
};
