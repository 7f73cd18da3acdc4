#pragma once

#include "fs/ByteSource.h"
#include "fs/FileStamp.h"
#include "fs/Paths.h"

#include <cstdint>
#include <memory>

// A regular file opened for reading when a walk met it, held open while a
// run works on it: read in pieces by offset, or whole, up to the size it had
// when it was opened, so that a file someone keeps writing cannot make a read
// grow without end. The undo journal keeps its old bytes from this very
// handle, never by looking its name up again.
class TOpenedFile final : public TByteSource {
public:
    // Takes over `native`, the system's handle of the file at `path` (a
    // descriptor on Linux), found to be a regular file with `stamp`.
    static std::shared_ptr<const TOpenedFile> Adopt(TPath path, std::intptr_t native,
                                                    const TFileStamp &stamp);
    ~TOpenedFile() override;
    TOpenedFile(const TOpenedFile &) = delete;
    TOpenedFile &operator=(const TOpenedFile &) = delete;

    const TPath &Path() const { return path_; }
    // The file as it was when it was opened.
    const TFileStamp &Stamp() const { return stamp_; }
    qint64 Size() const override { return qint64(stamp_.size); }
    void ReadAt(qint64 offset, qsizetype length, char *out) const override;
    // All of it: Size() bytes; a file the system gives no size for (those of
    // /proc) is read to its end.
    QByteArray ReadAll() const;
    // The system's handle of the file: a descriptor on Linux.
    std::intptr_t Native() const;
    // Closes the handle before its time, for a system that renames nothing
    // over a file held open (Windows, but for POSIX renames on NTFS); reads
    // after it fail.
    void LetGo() const;

private:
    struct Handle;
    // Reads at most `length` bytes at `offset`, in one call of the system
    // (ReadSomeAt): how many, 0 at the end. Raises EReadError (ReadError) when
    // the system fails.
    qsizetype ReadSome(qint64 offset, qsizetype length, char *out) const;
    TOpenedFile(TPath path, std::unique_ptr<Handle> handle, const TFileStamp &stamp);

    TPath path_;
    std::unique_ptr<Handle> handle_;
    TFileStamp stamp_;
};
