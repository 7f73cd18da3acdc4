#pragma once

#include <cstddef>
#include <memory>

// SHA-256 as the system provides it: OpenSSL's on Linux, which uses the
// processor's SHA instructions (Qt 6.4's own runs at about 60 MB/s, which
// would add seconds to the conversion of a big file), and BCrypt on Windows.
// Nothing here needs Qt, so that the two can be held against each other by a
// small program on each system.
class TSha256 {
public:
    static constexpr std::size_t kBytes = 32;

    // Raises std::bad_alloc when the system cannot give a hash.
    TSha256();
    // Goes on from where `other` is.
    TSha256(const TSha256 &other);
    TSha256 &operator=(const TSha256 &) = delete;
    ~TSha256();

    void Add(const void *bytes, std::size_t size);
    // The hash of everything added; nothing may be added after.
    void Finish(unsigned char (&hash)[kBytes]);

private:
    struct State;
    std::unique_ptr<State> state_;
};
