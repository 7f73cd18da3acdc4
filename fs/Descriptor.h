#pragma once

#include <QByteArrayView>
#include <sys/stat.h>
#include <utility>

// An open descriptor owned by one object and closed with it, so that no path
// out of a function, a throw included, leaves one open; the loop that writes
// all of a buffer; and what tells two open files apart. The ground the files
// layer stands on (on Windows a descriptor is the C runtime's number for a
// handle).

// An open descriptor, closed with its owner. Moving it hands the descriptor
// over; the one moved from holds none.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int fd) : fd_(fd) {}
    TDescriptor(TDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor &operator=(TDescriptor &&other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~TDescriptor() { Reset(); }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes the descriptor, if any; it then holds `fd`.
    void Reset(int fd = -1);
    // Hands the descriptor over to the caller; this one then holds none.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after an interrupted write. False,
// with errno set, when a write fails.
bool WriteAll(int fd, QByteArrayView bytes);

// Copies `size` bytes of `from`, from `offset` on, to `to` at its current
// offset: by the system where it copies between open files itself (Linux's
// copy_file_range, a clone where the file system shares blocks), else
// through memory a piece at a time. False, with errno set, when a read or a
// write fails, or `from` holds fewer bytes (errno EIO then).
bool CopyFileContent(int from, qint64 offset, int to, qint64 size);

// Brings what was written to `fd` to the disk (fsync; on Windows
// FlushFileBuffers). False, with errno set, when it cannot.
bool FlushToDisk(int fd);

// Each system's calls under the two above and under TOpenedFile's reads.
// Writes at most `length` bytes of `data` to `fd` at its current offset: how
// many it wrote, or -1 with errno set. An interrupted call is made again.
qint64 WriteSome(int fd, const char *data, qint64 length);
// Reads at most `length` bytes of `fd` at `offset` into `out`, leaving the
// descriptor's own offset alone, so that threads reading pieces of one file
// do not disturb each other: how many it read, 0 at the end, or -1 with
// errno set. An interrupted call is made again.
qint64 ReadSomeAt(int fd, qint64 offset, qint64 length, char *out);
// Copies from `offset` towards `end` of `from` to `to` as far as the system
// copies between open files itself, moving `offset` past what it copied;
// where it copies none, `offset` stays. False, with errno set, on a failure
// that copying through memory would meet as well.
bool CopyInSystem(int from, qint64 &offset, int to, qint64 end);

// How many descriptors the process may hold open at once.
long OpenDescriptorLimit();

// Whether two stats are of the same file, whatever name each was reached by.
inline bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
