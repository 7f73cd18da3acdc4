#pragma once

#include "fs/ConfinedTree.h"
#include "fs/Files.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct TFileOutcome;

// What a run asks of whoever keeps what it replaces: all the run knows of
// the journal. The journal, a layer above, implements it; a run given no
// keeper keeps nothing.

// A file's content as a run read it, for the keeper: held whole (a page), or
// read a piece at a time and hashed as the pieces passed (a big file).
struct TOldContent {
    TFileStamp stamp;                  // of the file read
    const TOpenedFile *file = nullptr; // that file, still open
    QByteArrayView bytes;              // all of it, when held
    QByteArray hash;                   // when not: its TContentHash
    QByteArray facts;                  // what the keeper described of it already (Describe)

    bool Held() const { return hash.isEmpty(); }
    qint64 Size() const { return Held() ? bytes.size() : qint64(stamp.size); }
};

// Keeps what a run replaces, so that it can be put back later. Called on
// the run's thread, in the order the files are replaced.
class TUndoKeeper {
public:
    virtual ~TUndoKeeper() = default;
    // The folder the run works in, as it was opened, told before any file is
    // staged: undo puts files back in that very folder or nowhere. A keeper
    // given its folder when it was made has nothing to learn here.
    virtual void Opened(const TTreeFolder &top) { (void)top; }
    // Keeps the old content of `file` and the hash of what will replace it;
    // kept for good only once Flush() returns. Throws when it cannot keep
    // them: the run then stops before that file, whatever its options.
    // `outcome` is what the job decided of the file (its kind Changed), for
    // what the keeper records of the job's own part.
    virtual void Stage(const TPath &file, const TOldContent &old, const QByteArray &newHash,
                       const TFileOutcome &outcome) = 0;
    // Brings everything staged to the disk; no staged file is replaced before
    // it returns.
    virtual void Flush() = 0;
    // What Stage will record of the change, worked out on any thread: the run
    // asks on the worker that prepared the file, and hands it to Stage in
    // TOldContent::facts, so that staging one file after the other costs
    // little. Empty where there is nothing to work out ahead.
    virtual QByteArray Describe(const TPath &file, const TOldContent &old,
                                const QByteArray &newHash, const TFileOutcome &outcome) const {
        (void)file, (void)old, (void)newHash, (void)outcome;
        return {};
    }
};
