#include "fs/TemporaryFile_linux.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr char kTemporaryPrefix[] = ".tarsk-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryNameLength = sizeof kTemporaryPrefix - 1 + 16 + 4;

bool HasTemporaryName(const std::string &name) {
    if (name.size() != kTemporaryNameLength || name.rfind(kTemporaryPrefix, 0) != 0 ||
        name.compare(name.size() - 4, 4, kTemporarySuffix) != 0)
        return false;
    for (std::size_t i = sizeof kTemporaryPrefix - 1; i < name.size() - 4; ++i)
        if (!std::isxdigit((unsigned char)name[i]) || std::isupper((unsigned char)name[i]))
            return false;
    return true;
}

std::string TemporaryName() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[kTemporaryNameLength + 1];
    std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix,
                  static_cast<unsigned long long>(random()), kTemporarySuffix);
    return name;
}

// Calls `create` with fresh temporary names until one is not taken yet, and
// sets `name` to the one it took. 0, or the error (`create` leaves it in
// errno when it returns false).
template <class Create> int UnderFreshName(std::string &name, Create create) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TemporaryName();
        if (create(candidate)) {
            name = std::move(candidate);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

constexpr char kMarkAttribute[] = "user.tarsk.temporary";
constexpr char kMarkValue[] = "tarsk";

void Mark(int fd) {
    (void)::fsetxattr(fd, kMarkAttribute, kMarkValue, sizeof kMarkValue - 1, 0);
}

bool Marked(int fd) {
    char value[sizeof kMarkValue];
    const ssize_t got = ::fgetxattr(fd, kMarkAttribute, value, sizeof value);
    return got == ssize_t(sizeof kMarkValue - 1) && std::equal(value, value + got, kMarkValue);
}

} // namespace

// A temporary file is marked right after it is created, before anything is
// written to it: a kill in between leaves it empty, with the mode it was
// created with, and without the mark.
bool CreatedButNotMarked(const struct stat &st) {
    return st.st_size == 0 && (st.st_mode & 07777) == 0600;
}

bool LeftoverOfOurs(int folder, const std::string &name, bool remove) {
    if (!HasTemporaryName(name))
        return false;
    TDescriptor fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st, folderStat;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        ::fstat(folder, &folderStat) != 0 ||
        (st.st_uid != folderStat.st_uid && st.st_uid != ::geteuid()) ||
        !(Marked(fd.Get()) || CreatedButNotMarked(st)))
        return false;
    if (!remove)
        return true;
    // The name must still lead to the file that was checked.
    struct stat now;
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, st))
        return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

TemporaryFile::~TemporaryFile() {
    if (!name.empty())
        ::unlinkat(folder_, name.c_str(), 0);
}

int TemporaryFile::Open() {
#ifdef O_TMPFILE
    fd = TDescriptor(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.Valid()) {
        Mark(fd.Get());
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
#endif
    return UnderFreshName(name, [&](const std::string &candidate) {
        fd = TDescriptor(::openat(folder_, candidate.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.Valid())
            return false;
        Mark(fd.Get());
        return true;
    });
}

int TemporaryFile::Name() {
    if (!name.empty())
        return 0;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    return UnderFreshName(name, [&](const std::string &candidate) {
        return ::linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
}
