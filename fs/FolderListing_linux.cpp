// The listing of a folder of the tree on Linux, which first removes the
// temporary files a killed run of ours left there.
#include "fs/ConfinedTree.h"

#include "fs/FolderHandle.h"
#include "fs/TemporaryFile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<TTreeEntry> TTreeFolder::List(StrayTemporaries strays, int *error) {
    std::vector<TTreeEntry> entries;
    int failed = 0;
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
    struct stat folderStat;
    if (::fstat(here->fd.Get(), &folderStat) != 0)
        return fail(errno);
    const int listing = ::fcntl(here->fd.Get(), F_DUPFD_CLOEXEC, 0);
    DIR *dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        failed = errno;
        if (listing >= 0)
            ::close(listing);
        return fail(failed);
    }
    ::rewinddir(dir); // the copy shares its position with the handle
    // readdir tells its end from a failure by errno alone.
    for (errno = 0; const dirent *entry = ::readdir(dir); errno = 0) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            type = ::fstatat(here->fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                       ? DT_UNKNOWN
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
        }
        if (type == DT_REG && strays == StrayTemporaries::Remove &&
            RemoveIfOurs(here->fd.Get(), folderStat, name))
            continue;
        entries.push_back({name, type == DT_DIR   ? EntryType::Folder
                                 : type == DT_REG ? EntryType::File
                                 : type == DT_LNK ? EntryType::Link
                                                  : EntryType::Other});
    }
    failed = errno;
    ::closedir(dir);
    return failed ? fail(failed) : entries;
}
