// What an opened file is on every system: a descriptor (on Windows the C
// runtime's number for the handle) owned with the file.
#include "fs/OpenedFile.h"

#include "fs/Descriptor.h"
#include "fs/Errors.h"


#include <cerrno>

struct TOpenedFile::Handle {
    TDescriptor fd;
};

TOpenedFile::TOpenedFile(TPath path, std::unique_ptr<Handle> handle, const TFileStamp &stamp)
    : path_(std::move(path)), handle_(std::move(handle)), stamp_(stamp) {}

std::shared_ptr<const TOpenedFile> TOpenedFile::Adopt(TPath path, std::intptr_t native,
                                                      const TFileStamp &stamp) {
    auto handle = std::make_unique<Handle>();
    handle->fd.Reset(int(native));
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<const TOpenedFile>(
        new TOpenedFile(std::move(path), std::move(handle), stamp));
}

qsizetype TOpenedFile::ReadSome(qint64 offset, qsizetype length, char *out) const {
    const qint64 got = ReadSomeAt(int(Native()), offset, length, out);
    if (got < 0)
        throw ReadError(path_, errno);
    return qsizetype(got);
}

// A read may give less than asked: of 10000 bytes wanted, 4096 got leaves 5904 to read at offset +
// 4096. Getting 0 while bytes are still wanted means the file now ends too early.
void TOpenedFile::ReadAt(qint64 offset, qsizetype length, char *out) const {
    while (length > 0) {
        const qsizetype got = ReadSome(offset, length, out);
        if (got == 0)
            throw EReadError(TError{.kind = TErrorKind::MadeShorter, .path = path_});
        out += got;
        offset += got;
        length -= got;
    }
}

QByteArray TOpenedFile::ReadAll() const {
    if (Size() > 0) {
        // The buffer can start uninitialized because ReadAt either fills all of it or throws.
        QByteArray bytes(qsizetype(Size()), Qt::Uninitialized);
        ReadAt(0, bytes.size(), bytes.data());
        return bytes;
    }
    QByteArray bytes;
    char piece[4096];
    // A stamp size of 0 is no proof of emptiness, so only a read of 0 bytes ends this loop; a
    // truly empty file ends it at once.
    for (qint64 at = 0;;) {
        const qsizetype got = ReadSome(at, sizeof piece, piece);
        if (got == 0)
            return bytes;
        bytes.append(piece, got);
        at += got;
    }
}

// Defined here, where Handle is complete, as the unique_ptr needs to delete it.
TOpenedFile::~TOpenedFile() = default;

std::intptr_t TOpenedFile::Native() const {
    return handle_->fd.Get();
}

// Const reaches the pointer, not the Handle behind it, so holders of a shared const file can close
// it.
void TOpenedFile::LetGo() const {
    handle_->fd.Reset();
}
