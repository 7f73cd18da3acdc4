#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor &&other) noexcept : fd_(other.Release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept {
        Reset(other.Release());
        return *this;
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1);

private:
    int fd_;
};

// Writes all of `bytes` to a descriptor; the system's reason when that fails.
std::optional<QString> WriteTo(int fd, QByteArrayView bytes);
