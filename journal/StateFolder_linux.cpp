/*
 * Opens the journal's folder and the folders of its runs, and judges owner and mode on the open
 * descriptors, so the folder checked is the one handed back. When asked to make, OpenJournalFolder
 * first walks the path creating what is missing, then reaches the whole path again and checks
 * holder and journal. OpenRunFolder starts from that descriptor and changes no mode.
 */
#include "journal/StateFolder.h"

#include "fs/Beneath_linux.h"
#include "fs/Errors.h"


#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Refuses the journal's folder `what`, open in `fd`, unless the user owns it
// and nobody else may write it; then, when `own`, makes it user-only.
void Check(int fd, const TPath &journal, const TPath &what, bool own) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        JournalCreateFailure(what, errno);
    if (st.st_uid != ::geteuid())
        throw EFOpenError(TError{.kind = TErrorKind::JournalOfAnotherOwner,
                                 .path = journal,
                                 .otherPath = what,
                                 .name = UserName(st.st_uid),
                                 .otherName = UserName(::geteuid()),
                                 .number = st.st_uid,
                                 .otherNumber = ::geteuid()});
    // Group or other write is enough to refuse: 0755 passes, 0775 leaves 020 and throws.
    if ((st.st_mode & 022) != 0)
        throw EFOpenError(TError{
            .kind = TErrorKind::JournalWritableByOthers, .path = journal, .otherPath = what});
    // The special bits count too, so 02700 is also reset to 0700.
    if (own && (st.st_mode & 07777) != 0700) {
        // A path-only handle cannot change the mode: the folder itself, opened through it.
        const TDescriptor open(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!open.Valid() || ::fchmod(open.Get(), 0700) != 0)
            JournalCreateFailure(what, errno);
    }
}

TDescriptor Reach(const TPath &folder) {
    std::optional<std::string> real;
    return OpenNamedFolder(folder.native(), real);
}

} // namespace

TDescriptor OpenJournalFolder(const TPath &folder, bool make) {
    if (make) {
        TPath made;
        TDescriptor holder;
        for (const TPath &part : folder) {
            made /= part;
            TDescriptor there = Reach(made);
            // The first part has no holder to be made in, so its absence is an error.
            if (!there.Valid() && errno == ENOENT && holder.Valid()) {
                // EEXIST means another process made it meanwhile; the second Reach takes that one.
                if (::mkdirat(holder.Get(), part.c_str(), 0700) != 0 && errno != EEXIST)
                    JournalCreateFailure(made, errno);
                there = Reach(made);
            }
            if (!there.Valid())
                JournalCreateFailure(made, errno);
            holder = std::move(there);
        }
    }
    TDescriptor journal = Reach(folder);
    if (!journal.Valid())
        JournalCreateFailure(folder, errno);
    // Taken from the open journal, this is its real parent even where the path led through a link.
    const TDescriptor holder(::openat(journal.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!holder.Valid())
        JournalCreateFailure(folder.parent_path(), errno);
    Check(holder.Get(), folder, folder.parent_path(), make);
    Check(journal.Get(), folder, folder, make);
    return journal;
}

TDescriptor OpenRunFolder(int journal, const TPath &runFolder) {
    // Only the last name is used, looked up in the open journal.
    TDescriptor run(::openat(journal, runFolder.filename().c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!run.Valid())
        throw OpenError(runFolder, errno);
    Check(run.Get(), runFolder.parent_path(), runFolder, false);
    return run;
}
