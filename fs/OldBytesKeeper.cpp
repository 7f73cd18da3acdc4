#include "fs/OldBytesKeeper.h"

#include "fs/Errors.h"

#include <cerrno>

EWriteError KeepError(const TPath &file, const TPath &runFolder, int errorNumber, TErrorKind why) {
    return EWriteError(
        TError{.kind = why, .path = file, .errorNumber = errorNumber, .otherPath = runFolder});
}

TOldBytesKeeper::TOldBytesKeeper(TPath runFolder, int runFolderFd, TKeepWay firstTried)
    : runFolder_(std::move(runFolder)), at_(runFolderFd), firstTried_(firstTried) {}

void TOldBytesKeeper::Fail(const TPath &file, int errorNumber, TErrorKind why) const {
    throw KeepError(file, runFolder_, errorNumber, why);
}

TKeptBytes TOldBytesKeeper::Keep(const TOldBytes &old, const char *kept) {
    Source source{old};
    TDescriptor opened;
    source.fd = old.opened ? int(old.opened->Native()) : -1;
    if (source.fd < 0) {
        opened = OpenToKeep(old.path);
        source.fd = opened.Get();
    }
    const bool asRead =
        source.fd >= 0 && LookAt(source.fd, source.now) && source.AsRead(source.now);
    if (asRead && firstTried_ == TKeepWay::Clone && !cannotClone_.contains(source.Device()))
        if (TDescriptor clone = ByClone(source, kept); clone.Get() >= 0)
            return {TKeepWay::Clone, std::move(clone)};
    if (asRead && firstTried_ <= TKeepWay::Link && source.now.links == 1 &&
        !cannotLink_.contains(source.Device()) && ByLink(source, kept))
        return {TKeepWay::Link, TDescriptor()};
    if (!source.Held() && !asRead)
        Fail(source.old.path, 0, TErrorKind::KeptChangedAfterRead);
    return {TKeepWay::Copy, ByCopy(source, kept)};
}

// The bytes the run held, or else those of the file, copied by the system
// (CopyFileContent); those then must still be the bytes the run read.
TDescriptor TOldBytesKeeper::ByCopy(const Source &source, const char *kept) const {
    TDescriptor copy = CreateKept(source, kept);
    const auto fail = [&](int error) {
        Drop(copy, kept);
        Fail(source.old.path, error);
    };
    if (source.Held()) {
        if (!WriteAll(copy.Get(), source.old.bytes))
            fail(errno);
        return copy;
    }
    if (!CopyFileContent(source.fd, 0, copy.Get(), source.old.size))
        fail(errno);
    TLook after;
    if (!LookAt(source.fd, after) || !source.AsRead(after)) {
        Drop(copy, kept);
        Fail(source.old.path, 0, TErrorKind::KeptChangedAfterRead);
    }
    return copy;
}
