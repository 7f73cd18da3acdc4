#pragma once

#include "fs/Descriptor.h"
#include "fs/Errors.h"
#include "fs/FileStamp.h"
#include "fs/Files.h"
#include "fs/OpenedFile.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>

#include <sys/types.h>

// How the old bytes of a file are kept, in the order they are tried. A clone
// (a reflink: shares the blocks, copied on write) costs no data and nothing
// can change it. A hard link to the old file costs nothing either: the safe
// replacement renames a new file over the name, so the old one lives on as the
// journal's; it is used only for a file with no other name, which nothing else
// can reach to write in place, and the undo checks its hash before using it.
// A copy writes the bytes. Clones and links need the journal and the file on
// one file system; a link shares the file's owner and mode, which the run
// folder's 0700 keeps private.
enum class TKeepWay { Clone, Link, Copy };

// The error of a file whose old bytes could not be kept in `runFolder`: the
// system failed with `errorNumber`, or `why` says what else went wrong
// (TErrorKind::KeptChangedAfterRead, KeepRecordUnrepaired).
EWriteError KeepError(const TPath &file, const TPath &runFolder, int errorNumber,
                      TErrorKind why = TErrorKind::CannotKeep);

// One file's old bytes, kept in the run's folder.
struct TKeptBytes {
    TKeepWay way = TKeepWay::Copy;
    TDescriptor file; // a clone or a copy, not flushed yet; none for a link
};

// The old bytes of one file, as the run read them.
struct TOldBytes {
    const TPath &path;
    QByteArrayView bytes;           // all of them, when the run held them whole
    qint64 size = 0;                // how many there are
    std::optional<TFileStamp> read; // the stamp of the file read, when known
    // The file read, still open, when the run tells it: clones, links and
    // copies of bytes not held are made from it. Without it the path is
    // opened, and used only while it still leads to the file read.
    const TOpenedFile *opened = nullptr;
};

// Keeps the old bytes of a run's files in its folder, each by the first way
// that works, and remembers the file systems that cannot clone or link so as
// not to ask them again. Ways before `firstTried` are not tried.
class TOldBytesKeeper {
public:
    TOldBytesKeeper(TPath runFolder, int runFolderFd, TKeepWay firstTried);

    // Keeps `old` under the name `kept` in the run's folder. A clone or a link
    // keeps the file as it is now, so they are tried only while it still has
    // the size and the time of modification read. Bytes not held are copied
    // from the file only on the same terms. Raises EWriteError (KeepError)
    // and leaves nothing under `kept` when no way works.
    TKeptBytes Keep(const TOldBytes &old, const char *kept);
    // Takes back what Keep left under `kept`, closing `file` first.
    void Drop(TDescriptor &file, const char *kept) const;

    // What an open file is now, as the system tells it.
    struct TLook {
        TFileStamp stamp;
        std::uintmax_t links = 0;
        bool plainFile = false; // neither a folder nor a device, a pipe...
    };

private:
    // The file whose old bytes are kept: what the run read, the descriptor
    // it is kept from, and what that descriptor leads to now.
    struct Source {
        const TOldBytes &old;
        int fd = -1;
        TLook now{};

        // The file system, by what a stamp's device is on each system.
        dev_t Device() const { return dev_t(now.stamp.device); }
        bool IsTheFileRead(const TFileStamp &st) const {
            return !old.read || (st.device == old.read->device && st.inode == old.read->inode);
        }
        // Still the file read, with the size and the time of modification
        // read: what it holds now is what the run read.
        bool AsRead(const TLook &look) const {
            return look.plainFile && qint64(look.stamp.size) == old.size &&
                   IsTheFileRead(look.stamp) &&
                   (!old.read || look.stamp.modifiedNs == old.read->modifiedNs);
        }
        bool Held() const { return old.bytes.size() == old.size; }
    };

    // The system's own steps, in its half: the file opened for reading when
    // the run did not hand it over open (none when it cannot be), and what
    // an open file is now (false when the system cannot tell).
    static TDescriptor OpenToKeep(const TPath &file);
    static bool LookAt(int fd, TLook &look);
    TDescriptor ByClone(const Source &source, const char *kept);
    bool ByLink(const Source &source, const char *kept);
    TDescriptor ByCopy(const Source &source, const char *kept) const;
    TDescriptor CreateKept(const Source &source, const char *kept) const;
    [[noreturn]] void Fail(const TPath &file, int errorNumber,
                           TErrorKind why = TErrorKind::CannotKeep) const;

    TPath runFolder_;
    int at_;
    TKeepWay firstTried_;
    std::set<dev_t> cannotClone_, cannotLink_; // file systems that said so
};
