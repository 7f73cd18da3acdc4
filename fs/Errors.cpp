#include "fs/Errors.h"

#include <QCoreApplication>

#include <cstring>

EPlatformError::EPlatformError(const QString &message, TPath path, int errorNumber)
    : std::runtime_error(message.toStdString()), message_(message), path_(std::move(path)),
      errorNumber_(errorNumber) {}

QString SystemErrorText(int errorNumber) {
    QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

EFOpenError OpenError(const TPath &path, int errorNumber) {
    return EFOpenError(OpenErrorMessage(path, SystemErrorText(errorNumber)), path, errorNumber);
}

EFOpenError DanglingLinkError(const TPath &path, const QString &target) {
    return EFOpenError(
        QCoreApplication::translate("Errors", "\"%1\" is a link to %2, which does not exist")
            .arg(DisplayPath(path), target),
        path, ENOENT);
}

EReadError ReadError(const TPath &path, int errorNumber) {
    return EReadError(ReadErrorMessage(path, SystemErrorText(errorNumber)), path, errorNumber);
}

EChangedError ChangedError(const TPath &path) {
    return EChangedError(
        CreateErrorMessage(
            path, QCoreApplication::translate("SafeReplacement",
                                              "It was written by another program while it was "
                                              "rewritten; it keeps what that program wrote")),
        path);
}

EFCreateError CreateError(const TPath &path, int errorNumber) {
    return EFCreateError(CreateErrorMessage(path, SystemErrorText(errorNumber)), path, errorNumber);
}

EWriteError WriteError(const TPath &path, int errorNumber) {
    return EWriteError(WriteErrorMessage(path, SystemErrorText(errorNumber)), path, errorNumber);
}
