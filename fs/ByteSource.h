#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <functional>

// A file's bytes, read by offset. A big file is read a piece at a time, so
// that no more of it than the pieces in hand is ever in memory; a page held
// whole, and the tests, hand over bytes already in memory.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // How many bytes there are to read.
    virtual qint64 Size() const = 0;
    // Copies `length` bytes from `offset` to `out`; both lie within Size().
    // Raises EReadError when they cannot be read whole, a file cut short
    // since it was opened included.
    virtual void ReadAt(qint64 offset, qsizetype length, char *out) const = 0;

    // Hands `length` bytes from `offset` on to `take`, in order, a piece of
    // at most 1 MiB at a time.
    void ReadInPieces(qint64 offset, qint64 length,
                      const std::function<void(QByteArrayView)> &take) const {
        ReadInPiecesWhile(offset, length, [&take](QByteArrayView piece) {
            take(piece);
            return true;
        });
    }
    // The same, up to the piece for which `take` returns false; false then.
    bool ReadInPiecesWhile(qint64 offset, qint64 length,
                           const std::function<bool(QByteArrayView)> &take) const {
        constexpr qint64 kPieceBytes = qint64(1) << 20;
        QByteArray piece(qsizetype(std::min(length, kPieceBytes)), Qt::Uninitialized);
        for (qint64 done = 0; done < length; done += piece.size()) {
            piece.truncate(qsizetype(std::min(length - done, kPieceBytes)));
            ReadAt(offset + done, piece.size(), piece.data());
            if (!take(piece))
                return false;
        }
        return true;
    }

    // The bytes from `offset`, at most `length` of them (fewer at the end).
    QByteArray Piece(qint64 offset, qsizetype length) const {
        length = qsizetype(std::clamp<qint64>(Size() - offset, 0, length));
        QByteArray piece(length, Qt::Uninitialized);
        if (length > 0)
            ReadAt(offset, length, piece.data());
        return piece;
    }
};

// Bytes held in memory, which outlive the source.
class TBytesInMemory final : public TByteSource {
public:
    explicit TBytesInMemory(QByteArrayView bytes) : bytes_(bytes) {}
    qint64 Size() const override { return bytes_.size(); }
    void ReadAt(qint64 offset, qsizetype length, char *out) const override {
        std::memcpy(out, bytes_.data() + offset, size_t(length));
    }

private:
    QByteArrayView bytes_;
};

// The first `size` bytes of another source, which outlives this one.
class TSourcePrefix final : public TByteSource {
public:
    TSourcePrefix(const TByteSource &source, qint64 size) : source_(source), size_(size) {}
    qint64 Size() const override { return size_; }
    void ReadAt(qint64 offset, qsizetype length, char *out) const override {
        source_.ReadAt(offset, length, out);
    }

private:
    const TByteSource &source_;
    qint64 size_;
};
