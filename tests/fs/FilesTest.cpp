/*
 * Checks how single files are replaced and read by their path. A replacement must put new content
 * under the old name and keep mode, owner and symbolic links, and a failed one must leave the file
 * and its folder as they were. The reading tests expect pipes and folders to be refused and an
 * opened file to keep the size it had at opening.
 */
#include "fs/Files.h"
#include "settings/Wording.h"
#include "fs/Errors.h"
#include "fs/ConfinedTree.h"
#include "support/TestSupport.h"

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Hidden names count too, so a temporary file whose name starts with a dot is noticed. Subfolders
// are not entered.
int EntriesIn(const TPath &folder) {
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(folder))
        ++n;
    return n;
}

TEST(ReplaceFileSafely, KeepsModeAndOwnerAndLeavesNoTemporaryFile) {
    TempFolder dir;
    const TPath file = dir.Write("a.htm", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    // Only root may give a file away. A new file made by root would belong to 0, so 65534 shows
    // whether the owner was carried over.
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    ReplaceFileSafely(file, {"new", " content"});
    EXPECT_EQ(Bytes(file), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(EntriesIn(dir.Path()), 1);
}

// Renaming over a file needs write permission on its folder only, and root passes permission
// checks anyway, so the refusal has to come from the mode itself: 0444 has no write bit.
TEST(ReplaceFileSafely, RefusesAFileWithoutWriteBitsEvenForRoot) {
    TempFolder dir;
    const TPath file = dir.Write("ro.htm", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    try {
        ReplaceFileSafely(file, {"new"});
        FAIL() << "no error";
    } catch (const EFCreateError &e) {
        EXPECT_TRUE(Sentence(e).startsWith("Cannot create file \"")) << Sentence(e).toStdString();
        EXPECT_TRUE(Sentence(e).endsWith("Permission denied")) << Sentence(e).toStdString();
        EXPECT_EQ(e.Path(), file);
        EXPECT_EQ(e.ErrorNumber(), EACCES);
    }
    EXPECT_EQ(Bytes(file), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1);
}

TEST(ReplaceFileSafely, ALinkStaysALinkAndItsTargetIsRewritten) {
    TempFolder dir;
    const TPath target = dir.Write("real/page.htm", "old");
    const TPath link = dir.Path() / "link.htm";
    fs::create_symlink("real/page.htm", link);
    ReplaceFileSafely(link, {"new"});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "real/page.htm");
    EXPECT_EQ(Bytes(target), "new");
}

TEST(ReplaceFileSafely, AHardLinkKeepsTheOldContent) {
    TempFolder dir;
    const TPath file = dir.Write("a.htm", "old");
    fs::create_hard_link(file, dir.Path() / "b.htm");
    // The new content arrives as a new file under the name a.htm, so b.htm keeps the old one;
    // writing in place would change both.
    ReplaceFileSafely(file, {"new"});
    EXPECT_EQ(Bytes(file), "new");
    EXPECT_EQ(Bytes(dir.Path() / "b.htm"), "old");
}

TEST(ReplaceFileSafely, ContentProducedPieceByPieceOrNotAtAll) {
    TempFolder dir;
    const TPath file = dir.Write("big.htm", "old");
    ReplaceFileSafely(file, [](const TContentWriter &write) {
        for (int i = 0; i < 3; ++i)
            write(QByteArrayView("piece "));
    });
    EXPECT_EQ(Bytes(file), "piece piece piece ");
    // A producer that fails half-way leaves the file and no temporary file.
    EXPECT_THROW(ReplaceFileSafely(file,
                                   [](const TContentWriter &write) {
                                       // Some bytes are written before the throw, so the failure
                                       // meets a replacement already begun.
                                       write(QByteArrayView("half"));
                                       throw EConvertError(QStringLiteral("late fault"));
                                   }),
                 EConvertError);
    EXPECT_EQ(Bytes(file), "piece piece piece ");
    EXPECT_EQ(EntriesIn(dir.Path()), 1);
}

TEST(ReadWholeFile, RefusesANamedPipeInsteadOfWaiting) {
    TempFolder dir;
    const TPath pipe = dir.Path() / "pipe.htm";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Opening a pipe for reading normally waits for a writer, and none comes here.
    EXPECT_THROW(ReadWholeFile(pipe), EFOpenError);
    EXPECT_THROW(ReadWholeFile(dir.Path()), EFOpenError);
}

} // namespace

namespace {

// A file someone keeps writing is read up to the size it had when it was
// opened, never further, and a file made shorter meanwhile is a read error;
// the run then decides it again at its turn, by its stamp.
TEST(OpenedFile, IsReadUpToItsSizeWhenOpened) {
    TempFolder dir;
    const TPath path = dir.Write("growing.htm", "0123456789");
    TTreeFile file = TTreeFile::AtPath(path);
    const std::shared_ptr<const TOpenedFile> opened = file.Open();
    {
        // The stream closes with this block, so its text is on file before the reads below.
        std::ofstream more(path, std::ios::binary | std::ios::app);
        more << "written after it was opened";
    }
    EXPECT_EQ(opened->Size(), 10);
    EXPECT_EQ(opened->ReadAll(), "0123456789");
    // Of the 100 bytes asked for, only 10 - 8 = 2 lie within the size at opening.
    EXPECT_EQ(opened->Piece(8, 100), "89");
    std::filesystem::resize_file(path, 4);
    // Four bytes are left of ten, and the short content must not pass for the whole.
    EXPECT_THROW(opened->ReadAll(), EReadError);
}

} // namespace
