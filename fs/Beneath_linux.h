#pragma once

#include "fs/ConfinedTree.h"
#include "fs/FolderHandle.h"

#include <QString>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Resolution of a path beneath the picked folder on Linux: links on the way
// are followed only while they stay beneath it, and ".." never climbs above
// it. The kernel does it where it can (openat2, Linux 5.6); elsewhere it is
// done one name at a time, to the same effect.

// A chain of links longer than this is a loop, as for the kernel.
constexpr int kMaxLinks = 40;

// The user's name, as the system knows it; empty where it knows none.
QString UserName(uid_t uid);

// The content of a link, or nullopt with errno set (EINVAL: it is no link).
std::optional<std::string> ReadLink(int folder, const std::string &name);

// The picked folder and what resolution beneath it needs.
struct TConfinedTree::Root {
    std::shared_ptr<TFolderHandle> handle;
    // Absolute paths that name the picked folder, without a trailing
    // separator: an absolute link starting with one of them stays inside.
    std::vector<std::string> names;
    // Folder handles held at once; beyond that a walk lets outer ones go.
    int budget = 0;
    TResolution resolution = TResolution::Kernel;
    THeldCount held = std::make_shared<std::atomic<int>>(0);

    // The path beneath the picked folder that the absolute `target` names, or
    // nullopt when it names something outside.
    std::optional<std::string> Beneath(const std::string &target) const;

    // The folder at `path` beneath the picked folder, links followed as long
    // as they stay beneath it, as a path-only handle; invalid with errno set
    // otherwise: EXDEV when the path leads outside.
    TDescriptor ResolveFolder(const std::string &path) const;

    // The same, one name at a time: each is opened without following links,
    // and a link is read and its target walked in its place; ".." never goes
    // above the picked folder.
    TDescriptor WalkBeneath(const std::string &path) const;
};

// The folder the user named, opened one name at a time without following any
// link blindly, as systemd's safe chase and the kernel's protected links
// judge a step: a link owned by neither root, nor the user, nor the owner of
// what it leads to is not followed, so that whoever may write a folder on the
// way cannot lead the run elsewhere, even when it is started as root. Gives a
// path-only handle, invalid with errno set when the folder cannot be reached,
// and, when a link was followed on the way, the folder's real path in `real`.
// Raises EInOutError naming such a link and its owner.
TDescriptor OpenNamedFolder(const std::string &path, std::optional<std::string> &real);
