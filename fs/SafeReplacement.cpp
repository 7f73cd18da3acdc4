// The parts of the safe replacement that are the same on every system.
#include "fs/SafeReplacement.h"

#include "fs/Descriptor.h"
#include "fs/Errors.h"
#include "fs/OpenedFile.h"

#include <cerrno>
#include <tuple>

TContentProducer ContentOf(std::initializer_list<QByteArrayView> parts) {
    return [parts](const TContentWriter &write) {
        for (const QByteArrayView bytes : parts)
            write(bytes);
    };
}

void ProduceInto(int fd, const TPath &path, const TContentProducer &produce,
                 const std::function<void(qint64 bytes)> &written) {
    const TContentWriter::Write write = [&](QByteArrayView bytes) {
        if (!WriteAll(fd, bytes))
            throw WriteError(path, errno);
        if (written)
            written(bytes.size());
    };
    produce(TContentWriter(write, [&](const TByteSource &source, qint64 offset, qint64 length) {
        const auto *file = dynamic_cast<const TOpenedFile *>(&source);
        if (!file)
            return TContentWriter::CopyInPieces(write, source, offset, length);
        if (!CopyFileContent(int(file->Native()), offset, fd, length))
            throw WriteError(path, errno);
        if (written)
            written(length);
    }));
}

void TContentWriter::CopyFrom(const TByteSource &source, qint64 offset, qint64 length) const {
    if (copy_)
        copy_(source, offset, length);
    else
        CopyInPieces(write_, source, offset, length);
}

void TContentWriter::CopyInPieces(const Write &write, const TByteSource &source, qint64 offset,
                                  qint64 length) {
    source.ReadInPieces(offset, length, write);
}

TFolderToFlush::TFolderToFlush(std::shared_ptr<TFolderHandle> folder, std::uintmax_t device,
                               std::uintmax_t inode)
    : folder_(std::move(folder)), device_(device), inode_(inode) {}

bool TFolderToFlush::operator<(const TFolderToFlush &other) const {
    return std::tie(device_, inode_) < std::tie(other.device_, other.inode_);
}
