// The listing of a folder of the tree on Linux, which sets apart the
// temporary files a killed run of ours left there.
#include "fs/ConfinedTree.h"

#include "fs/FolderHandle.h"
#include "fs/TemporaryFile_linux.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

EntryType TypeOf(int folder, const char *name, unsigned char listedType) {
    unsigned char type = listedType;
    if (type == DT_UNKNOWN) { // a file system that does not tell it in the listing
        struct stat st;
        type = ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
               : S_ISDIR(st.st_mode)                                  ? DT_DIR
               : S_ISREG(st.st_mode)                                  ? DT_REG
               : S_ISLNK(st.st_mode)                                  ? DT_LNK
                                                                      : DT_UNKNOWN;
    }
    return type == DT_DIR   ? EntryType::Folder
           : type == DT_REG ? EntryType::File
           : type == DT_LNK ? EntryType::Link
                            : EntryType::Other;
}

} // namespace

// The folder's own handle is read with getdents64 from its start: only the
// listing uses its position, and a directory stream over a copy of it would
// cost six more system calls a folder.
std::vector<TTreeEntry> TTreeFolder::List(StrayTemporaries strays, int *error,
                                          std::vector<TPath::string_type> *leftovers) {
    std::vector<TTreeEntry> entries;
    const auto fail = [&](int errorNumber) {
        if (error)
            *error = errorNumber;
        return entries;
    };
    if (error)
        *error = 0;
    const std::shared_ptr<TFolderHandle> here = Open();
    if (!here)
        return fail(ENOENT); // gone, or another folder now
    const int fd = here->fd.Get();
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return fail(errno);
    alignas(dirent64) char listing[32 * 1024];
    for (;;) {
        const ssize_t got = ::getdents64(fd, listing, sizeof listing);
        if (got < 0)
            return fail(errno);
        if (got == 0)
            return entries;
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(listing + at);
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const EntryType type = TypeOf(fd, name, entry->d_type);
            if (type == EntryType::File &&
                LeftoverOfOurs(fd, name, strays == StrayTemporaries::Remove)) {
                if (leftovers)
                    leftovers->push_back(name);
                continue;
            }
            entries.push_back({name, type});
        }
    }
}
