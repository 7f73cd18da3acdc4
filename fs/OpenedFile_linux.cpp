#include "fs/OpenedFile.h"

#include "fs/Descriptor.h"
#include "fs/Errors.h"

#include <QCoreApplication>

#include <cerrno>
#include <unistd.h>

struct TOpenedFile::Handle {
    TDescriptor fd;
};

TOpenedFile::TOpenedFile(TPath path, std::unique_ptr<Handle> handle, const TFileStamp &stamp)
    : path_(std::move(path)), handle_(std::move(handle)), stamp_(stamp) {}

std::shared_ptr<const TOpenedFile> TOpenedFile::Adopt(TPath path, std::intptr_t native,
                                                      const TFileStamp &stamp) {
    auto handle = std::make_unique<Handle>();
    handle->fd.Reset(int(native));
    return std::shared_ptr<const TOpenedFile>(
        new TOpenedFile(std::move(path), std::move(handle), stamp));
}

TOpenedFile::~TOpenedFile() = default;

std::intptr_t TOpenedFile::Native() const {
    return handle_->fd.Get();
}

void TOpenedFile::ReadAt(qint64 offset, qsizetype length, char *out) const {
    while (length > 0) {
        const ssize_t got = ::pread(handle_->fd.Get(), out, size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ReadError(path_, errno);
        if (got == 0)
            throw EReadError(ReadErrorMessage(
                path_, QCoreApplication::translate("OpenedFile",
                                                   "The file was made shorter while it was read")),
                path_);
        out += got;
        offset += got;
        length -= qsizetype(got);
    }
}

QByteArray TOpenedFile::ReadAll() const {
    if (Size() > 0) {
        QByteArray bytes(qsizetype(Size()), Qt::Uninitialized);
        ReadAt(0, bytes.size(), bytes.data());
        return bytes;
    }
    QByteArray bytes;
    char piece[4096];
    for (qint64 at = 0;;) {
        const ssize_t got = ::pread(handle_->fd.Get(), piece, sizeof piece, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ReadError(path_, errno);
        if (got == 0)
            return bytes;
        bytes.append(piece, got);
        at += got;
    }
}
