#pragma once

#include <cstdint>

// What identifies a file's content as it was read: when any of it differs
// later, the file was changed or replaced in between.
struct TFileStamp {
    std::uintmax_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool readOnly = false; // no write bit at all: made read-only on purpose
    bool operator==(const TFileStamp &) const = default;
};
