#pragma once

#include "fs/Paths.h"

#include <cstdint>
#include <optional>
#include <vector>

// The entries of one folder, of every kind (hidden ones included), in the
// order the file system returns them. A folder that cannot be read gives no
// entries, and an error part-way ends them; neither is reported.
//
// The names are all read when the search starts and the folder is closed at
// once: a walk keeps a search open for every folder it is inside, and a
// descriptor held by each would run out in a deep tree (at about a thousand
// levels under the usual limit of 1024 open files), silently skipping the
// folders below.
class FolderSearch {
public:
    // Starts the search of `folder`; false when it finds nothing.
    bool FindFirst(const TPath &folder);
    // Moves to the next entry; false at the end.
    bool FindNext();
    // The current entry's name, without any folder.
    const TPath::string_type &Name() const { return names_[current_]; }

private:
    std::vector<TPath::string_type> names_;
    std::size_t current_ = 0;
};

// Identifies a folder independently of the path it was reached by, so that a
// walk can tell when a link leads back to a folder it is already inside.
struct FolderId {
    std::uintmax_t device = 0;
    std::uintmax_t index = 0;
    bool operator==(const FolderId &) const = default;
};

// The folder path with characters at or below the blank trimmed from both
// ends and a separator appended unless it already ends in one; an empty path
// becomes the root.
TPath NormaliseFolderPath(const TPath &folder);

// The extension of the last name in `path`, its dot included; empty when the
// name has no dot.
TPath::string_type ExtractFileExt(const TPath &path);

// Equal extensions, compared with the letters a to z upper-cased and nothing
// else changed.
bool SameExtension(const TPath::string_type &a, const TPath::string_type &b);
