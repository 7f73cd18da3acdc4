#pragma once

#include <QString>
#include <stdexcept>

// An error whose message is the sentence the user reads in the error dialog.
// Nothing between the place it is raised and the dialog catches it.
class EPlatformError : public std::runtime_error {
public:
    explicit EPlatformError(const QString &message);
    const QString &Message() const { return message_; }

private:
    QString message_;
};

// A file could not be opened for reading.
class EFOpenError : public EPlatformError {
    using EPlatformError::EPlatformError;
};

// A file could not be created or replaced; it keeps its content.
class EFCreateError : public EPlatformError {
    using EPlatformError::EPlatformError;
};

// Reading failed after the file was opened.
class EReadError : public EPlatformError {
    using EPlatformError::EPlatformError;
};

// Writing failed after the new content was started; the file keeps its content.
class EWriteError : public EPlatformError {
    using EPlatformError::EPlatformError;
};

// A file's content cannot be carried into its new form without losing a
// character; the file was left as it was.
class EConvertError : public EPlatformError {
    using EPlatformError::EPlatformError;
};

// A folder could not be entered: "File access denied" when the system refused,
// the system's own text otherwise.
class EInOutError : public EPlatformError {
    using EPlatformError::EPlatformError;
};

// The system's text for an error number, trimmed of trailing blanks, line ends
// and full stops so that it can close a sentence of ours.
QString SystemErrorText(int errorNumber);
