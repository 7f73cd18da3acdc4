#pragma once

#include "fs/Descriptor.h"

#include <atomic>
#include <memory>

// An open folder of the confined tree, shared by the walk's folder
// that opened it, the files met in it and the replacements made there.

// How many folder handles a walk holds. Shared with each of them, since a
// file met in the tree may outlive the tree while a run finishes with it.
using THeldCount = std::shared_ptr<std::atomic<int>>;

// An open folder; a walk's are counted, so that it keeps within its
// descriptors.
class TFolderHandle {
public:
    TFolderHandle(TDescriptor descriptor, THeldCount held)
        : fd(std::move(descriptor)), held_(std::move(held)) {
        if (held_)
            ++*held_;
    }
    ~TFolderHandle() {
        if (held_)
            --*held_;
    }
    TFolderHandle(const TFolderHandle &) = delete;
    TFolderHandle &operator=(const TFolderHandle &) = delete;
    TDescriptor fd;

private:
    THeldCount held_;
};
