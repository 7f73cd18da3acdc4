#pragma once

// Errors in the files layer, and in every layer above it: a failure of a
// file or a folder is raised as one of the kinds below, carrying the path it
// is about and the system's error number as data, and the word a script
// tests (Reason()). Its message is still made here, in the user's language,
// from those data; the faces show it as it is. The lowest steps (the
// descriptors, the system's halves) return false or -1 with errno set, and
// the unit above them raises. A misuse of a unit is a std::logic_error.

#include "fs/Paths.h"

#include <QString>
#include <stdexcept>

// An error whose message is the sentence the user reads. Below the faces it
// is only raised; a run catches it to refuse the file or to stop there, and
// the window's handler shows it in the error dialog.
class EPlatformError : public std::runtime_error {
public:
    explicit EPlatformError(const QString &message, TPath path = {}, int errorNumber = 0);
    const QString &Message() const { return message_; }
    // What went wrong, as a word a script can test; the same in every
    // language the message may be in.
    virtual const char *Reason() const { return "failed"; }
    // The file or folder it is about; empty where it is about none.
    const TPath &Path() const { return path_; }
    // The system's error number where the system failed; 0 otherwise.
    int ErrorNumber() const { return errorNumber_; }

private:
    QString message_;
    TPath path_;
    int errorNumber_;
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
// character; the file was left as it was.
class EConvertError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
    const char *Reason() const override { return "not-exact"; }
};

// A folder could not be entered: "File access denied" when the system refused,
// the system's own text otherwise.
class EInOutError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
    const char *Reason() const override { return "cannot-enter"; }
};

// The system's text for an error number, trimmed of trailing blanks, line ends
// and full stops so that it can close a sentence of ours.
QString SystemErrorText(int errorNumber);
// The error number's symbolic name ("ENOSPC"), for a script; empty for 0.
QString ErrorName(int errorNumber);

// The errors of a file that the system failed on, closed with its reason.
EFOpenError OpenError(const TPath &path, int errorNumber);
// A link whose target, `target` as the link names it, is not there.
EFOpenError DanglingLinkError(const TPath &path, const QString &target);
EReadError ReadError(const TPath &path, int errorNumber);
EFCreateError CreateError(const TPath &path, int errorNumber);
EWriteError WriteError(const TPath &path, int errorNumber);
// A file written by someone else after it was read, found before it was
// replaced.
EChangedError ChangedError(const TPath &path);
