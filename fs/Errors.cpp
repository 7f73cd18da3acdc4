#include "fs/Errors.h"

#include <cstring>

namespace {

// What std::exception::what() says, for a catch that knows no better: the
// path, or the sentence made below.
std::string Described(const TError &error) {
    if (error.kind == TErrorKind::Worded)
        return error.sentence.toStdString();
    return DisplayPath(error.path).toStdString();
}

} // namespace

EPlatformError::EPlatformError(TError error)
    : std::runtime_error(Described(error)), error_(std::move(error)) {}

EPlatformError::EPlatformError(const QString &sentence, TPath path, int errorNumber)
    : EPlatformError(TError{.kind = TErrorKind::Worded,
                            .path = std::move(path),
                            .errorNumber = errorNumber,
                            .sentence = sentence}) {}

QString SystemErrorText(int errorNumber) {
    return TrimmedSystemText(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

QString TrimmedSystemText(QString text) {
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

EFOpenError OpenError(const TPath &path, int errorNumber) {
    return EFOpenError(
        TError{.kind = TErrorKind::CannotOpen, .path = path, .errorNumber = errorNumber});
}

EFOpenError DanglingLinkError(const TPath &path, const QString &target) {
    return EFOpenError(TError{
        .kind = TErrorKind::DanglingLink, .path = path, .errorNumber = ENOENT, .name = target});
}

EReadError ReadError(const TPath &path, int errorNumber) {
    return EReadError(
        TError{.kind = TErrorKind::CannotRead, .path = path, .errorNumber = errorNumber});
}

EChangedError ChangedError(const TPath &path) {
    return EChangedError(TError{.kind = TErrorKind::Changed, .path = path});
}

EFCreateError TookItsPlaceError(const TPath &path) {
    return EFCreateError(TError{.kind = TErrorKind::TookItsPlace, .path = path});
}

EFCreateError CreateError(const TPath &path, int errorNumber) {
    return EFCreateError(
        TError{.kind = TErrorKind::CannotCreate, .path = path, .errorNumber = errorNumber});
}

EWriteError WriteError(const TPath &path, int errorNumber) {
    return EWriteError(
        TError{.kind = TErrorKind::CannotWrite, .path = path, .errorNumber = errorNumber});
}
