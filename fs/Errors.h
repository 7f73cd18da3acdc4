#pragma once

// Errors in the files layer, and in every layer above it.
//
// The convention, for every layer below the faces: a failure of a file or a
// folder is raised as an EPlatformError (or one of its classes below, which
// say what a catch may do about it), holding a TError: the kind of failure,
// the path it is about, the system's error number and whatever else its
// sentence needs, all as data. No layer below the faces makes a sentence of
// it; the faces word it in the user's language (settings/Wording.h). The
// lowest steps (the descriptors, the system's halves) return false or -1
// with errno set, and the unit above them raises. A misuse of a unit is a
// std::logic_error.

#include "fs/Paths.h"
#include "text/CodePage.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

// What went wrong, one kind for each sentence the user may read of it.
enum class TErrorKind : unsigned char {
    CannotOpen,     // the system refused to open `path`
    NotRegularFile, // `path` is no regular file
    DanglingLink,   // `path` is a link to `name`, which is not there
    CannotRead,     // the system failed reading `path`
    MadeShorter,    // `path` was made shorter while it was read
    CannotCreate,   // the system refused to create or replace `path`
    TookItsPlace,   // another file took the place of `path` while it was rewritten
    Changed,        // another program wrote `path` while it was rewritten
    CannotWrite,    // the system failed writing `path`; it was left unchanged
    CannotList,     // the system refused to list the folder `path`
    // The link `path` on the way to `otherPath` belongs to `name` (or the
    // user numbered `number` where it has no name) and leads to a folder of
    // another owner.
    ForeignLink,
    // The old content of `path` could not be kept in the journal's run
    // folder `otherPath`: the system failed,
    CannotKeep,
    KeptChangedAfterRead, // ... it changed after it was read,
    KeepRecordUnrepaired, // ... its record file was left broken by an earlier failure.
    NotACharacter,        // `bytes` at byte `number` of `path` are no character of `encoding`
    NoCode,               // `character` at line `number`, column `column` has no code in `encoding`
    LooksLikeSignature,   // in `encoding` the text of `path` would begin with `bytes`, a signature
    // The journal's record file `path` cannot be read: the system failed, or
    // `cause` says why.
    UnreadableRecord,
    // The end of the run could not be recorded in its folder `path` of the
    // journal: the system failed, or `cause` says why.
    CannotRecordEnd,
    RecordMissing,       // the journal's record file `path` is not there
    RecordDamaged,       // ... holds no record
    JournalCannotCreate, // the system refused to make `path`, of the journal
    JournalUnreadable,   // the system refused to list the journal `path`
    // The journal `path` is not used: its folder `otherPath` belongs to
    // `name` (`number` where it has none), not to `otherName` (`otherNumber`);
    // a user's number is -1 where the system cannot tell who it is.
    JournalOfAnotherOwner,
    JournalWritableByOthers, // ... others than its owner may write its folder `otherPath`
    JournalFolderIsLink,     // ... its folder `otherPath` is a link or a junction
    NoRun,                   // the journal `path` holds no run `name`
    RunInUse,                // the run `name` is still going on or being undone
    RunWithoutFolder,        // the run `name` did not record which folder it worked in
    RunFolderReplaced,       // the folder `path` is no longer the one the run `name` worked in
    // The link cut would take more than `number` bytes from the link in `path`.
    CutTooLong,
    // The links planted in `path` were not cut: its end holds no place where
    // reading can start,
    CutNoPlaceToStart,
    // ... or the cut's check failed (page/CutCheck.h, TCutFault), of the
    // stretch [`number`, `otherNumber`), the hosts `name`.
    CutNotTheRanges,
    CutUnbalancesPhpTags,
    CutUnbalancesDoubleQuotes,
    CutUnbalancesSingleQuotes,
    CutUnbalancesParentheses,
    CutUnbalancesAngleBrackets,
    CutEmptiesAnElement,
    CutLeavesTheLinks,
    CutLeavesTheHosts,
    // The setting `name` is `otherName`, which is no number of bytes,
    BadByteCount,
    BadRunCount, // ... no number of runs.
    Worded,      // a sentence a face made itself: `sentence`
};

// One failure as data: what a face needs to word it, and a script to test it.
struct TError {
    TErrorKind kind = TErrorKind::Worded;
    TPath path = {};        // the file or folder it is about; empty where none
    int errorNumber = 0;    // the system's error number where the system failed; 0 otherwise
    TPath otherPath = {};   // a second path the sentence names
    QString name = {};      // a name it quotes: a link's target, a user, a run, a setting
    QString otherName = {}; // a second one
    std::optional<Encoding> encoding = {};
    QByteArray bytes = {};  // bytes it shows
    qint64 number = 0;      // a byte offset, a line, a user's number, a count of bytes
    qint64 otherNumber = 0; // a second one
    qint64 column = 0;
    char32_t character = 0;
    QString sentence = {}; // Worded only
    // The error this one closes with, where its sentence ends in another's.
    std::shared_ptr<const TError> cause = {};
};

// An error of a file or a folder. Below the faces it is only raised; a run
// catches it to refuse the file or to stop there, and a face words it.
class EPlatformError : public std::runtime_error {
public:
    explicit EPlatformError(TError error);
    // A sentence a face made itself (TErrorKind::Worded); never below them.
    explicit EPlatformError(const QString &sentence, TPath path = {}, int errorNumber = 0);
    const TError &Error() const { return error_; }
    // What went wrong, as a word a script can test; the same in every
    // language the message may be in.
    virtual const char *Reason() const { return "failed"; }
    // The file or folder it is about; empty where it is about none.
    const TPath &Path() const { return error_.path; }
    // The system's error number where the system failed; 0 otherwise.
    int ErrorNumber() const { return error_.errorNumber; }

private:
    TError error_;
};

// A file could not be opened for reading.
class EFOpenError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
    const char *Reason() const override { return "cannot-open"; }
};

// A file could not be created or replaced; it keeps its content.
class EFCreateError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
    const char *Reason() const override { return "cannot-replace"; }
};

// The file was written by someone else after it was read, before its new
// content took its place: it keeps what they wrote, and nothing was changed.
// A run reads and decides such a file again.
class EChangedError : public EFCreateError {
public:
    using EFCreateError::EFCreateError;
    const char *Reason() const override { return "changed"; }
};

// Reading failed after the file was opened.
class EReadError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
    const char *Reason() const override { return "cannot-read"; }
};

// Writing failed after the new content was started; the file keeps its content.
class EWriteError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
    const char *Reason() const override { return "cannot-write"; }
};

// A file's content cannot be carried into its new form without losing a
// character; the file was left as it was. A refusal of the file like the
// others, so that a run refuses it by the same catch.
class EConvertError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
    const char *Reason() const override { return "not-exact"; }
};

// A folder could not be entered.
class EInOutError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
    const char *Reason() const override { return "cannot-enter"; }
};

// The system's text for an error number, in the language of the process's
// messages, trimmed of trailing blanks, line ends and full stops so that it
// can close a sentence.
QString SystemErrorText(int errorNumber);
// A system's text so trimmed.
QString TrimmedSystemText(QString text);
// The error number's symbolic name ("ENOSPC"), for a script; empty for 0.
QString ErrorName(int errorNumber);

// The errors of a file that the system failed on.
EFOpenError OpenError(const TPath &path, int errorNumber);
// A link whose target, `target` as the link names it, is not there.
EFOpenError DanglingLinkError(const TPath &path, const QString &target);
EReadError ReadError(const TPath &path, int errorNumber);
EFCreateError CreateError(const TPath &path, int errorNumber);
EWriteError WriteError(const TPath &path, int errorNumber);
// A file written by someone else after it was read, found before it was
// replaced.
EChangedError ChangedError(const TPath &path);
// Another file found in the place of the one that was read, as it was about
// to be replaced: renaming over it would lose it.
EFCreateError TookItsPlaceError(const TPath &path);
