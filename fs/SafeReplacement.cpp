// The parts of the safe replacement that are the same on every system.
#include "fs/SafeReplacement.h"

#include <algorithm>
#include <tuple>

TContentProducer ContentOf(std::initializer_list<QByteArrayView> parts) {
    return [parts](const TContentWriter &write) {
        for (const QByteArrayView bytes : parts)
            write(bytes);
    };
}

void TContentWriter::CopyFrom(const TByteSource &source, qint64 offset, qint64 length) const {
    if (copy_)
        copy_(source, offset, length);
    else
        CopyInPieces(write_, source, offset, length);
}

void TContentWriter::CopyInPieces(const Write &write, const TByteSource &source, qint64 offset,
                                  qint64 length) {
    constexpr qint64 kPieceBytes = qint64(1) << 20;
    QByteArray piece(qsizetype(std::min(length, kPieceBytes)), Qt::Uninitialized);
    for (qint64 done = 0; done < length; done += piece.size()) {
        piece.truncate(qsizetype(std::min(length - done, kPieceBytes)));
        source.ReadAt(offset + done, piece.size(), piece.data());
        write(piece);
    }
}

TFolderToFlush::TFolderToFlush(std::shared_ptr<TFolderHandle> folder, std::uintmax_t device,
                               std::uintmax_t inode)
    : folder_(std::move(folder)), device_(device), inode_(inode) {}

bool TFolderToFlush::operator<(const TFolderToFlush &other) const {
    return std::tie(device_, inode_) < std::tie(other.device_, other.inode_);
}
