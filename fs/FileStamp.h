#pragma once

#include <cstdint>

// What identifies a file's content as it was read: when any of it differs
// later, the file was changed or replaced in between.
struct TFileStamp {
    std::uintmax_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool readOnly = false; // no write bit at all: made read-only on purpose
    bool operator==(const TFileStamp &) const = default;
    // Whether this is the file `read` was taken of, with the content it had
    // then: the same file, size and modification time. Another writer's
    // append always shows in the size. The change time is left out: keeping
    // a file's old bytes by a link changes it.
    bool SameContentAs(const TFileStamp &read) const {
        return device == read.device && inode == read.inode && size == read.size &&
               modifiedNs == read.modifiedNs;
    }
};
