#include "fs/ConfinedTree.h"
#include "settings/Wording.h"
#include "fs/Errors.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Kind = TVisit::Kind;

// Every case runs with the kernel's resolution beneath a folder (openat2) and
// with the walk one name at a time that stands in where the kernel has none.
class ConfinedTree : public ::testing::TestWithParam<TResolution> {
protected:
    std::unique_ptr<TConfinedTree> OpenTree() {
        std::unique_ptr<TConfinedTree> tree = TConfinedTree::Open(dir.Path(), GetParam());
        EXPECT_TRUE(tree);
        return tree;
    }

    TVisit VisitNamed(TTreeFolder &folder, const std::string &name) {
        for (const TTreeEntry &entry : folder.List())
            if (entry.name == name)
                return folder.Visit(entry);
        ADD_FAILURE() << name << " not listed";
        return {Kind::Closed, {}, std::nullopt, std::nullopt};
    }

    void Link(const std::string &target, const std::string &name) {
        fs::create_symlink(target, dir.Path() / name);
    }

    TempFolder outside, dir;
};

struct LinkCase {
    const char *what;
    const char *name;
    Kind kind;
    const char *content; // what a file reads, for Kind::File
};

// A tree holding links of every kind next to an outside folder that holds a
// secret; `$root` and `$out` in a target stand for the two folders' paths.
class LinksInTree : public ConfinedTree {
protected:
    void SetUp() override {
        ConfinedTree::SetUp();
        outside.Write("secret.htm", "outside");
        dir.Write("sub/x.htm", "inside");
        const std::string root = dir.Path().native(), out = outside.Path().native();
        const std::string name = dir.Path().filename().native();
        for (const auto &[target, link] : std::vector<std::pair<std::string, std::string>>{
                 {"sub/x.htm", "in.htm"},
                 {root + "/sub/x.htm", "absolute.htm"},
                 {"in.htm", "chain.htm"},
                 {root + "/sub", "folder-absolute"},
                 {"folder-absolute/x.htm", "through-absolute.htm"},
                 {"sub/../sub/./x.htm", "roundabout.htm"},
                 {"sub", "folder"},
                 {".", "self"},
                 {"missing.htm", "dangling.htm"},
                 {"loop.htm", "loop.htm"},
                 {out + "/secret.htm", "out.htm"},
                 {"../" + outside.Path().filename().native() + "/secret.htm", "up-out.htm"},
                 {"sub/../../" + outside.Path().filename().native() + "/secret.htm", "sneak.htm"},
                 {"../" + name + "/sub/x.htm", "up-and-back.htm"},
                 {out, "out-folder"},
                 {"out-folder/secret.htm", "through-out.htm"},
                 {"/", "system-root"},
             })
            Link(target, link);
    }
};

TEST_P(LinksInTree, ResolveBeneathThePickedFolderOnly) {
    const LinkCase cases[] = {
        {"link to a page inside", "in.htm", Kind::File, "inside"},
        {"absolute link to a page inside", "absolute.htm", Kind::File, "inside"},
        {"link to a link inside", "chain.htm", Kind::File, "inside"},
        {"through an absolute folder link inside", "through-absolute.htm", Kind::File, "inside"},
        {"down, up and down again", "roundabout.htm", Kind::File, "inside"},
        {"link to a folder inside", "folder", Kind::Folder, nullptr},
        {"link to the folder itself", "self", Kind::Repeated, nullptr},
        {"absolute link to a page outside", "out.htm", Kind::Outside, nullptr},
        {"relative link climbing out", "up-out.htm", Kind::Outside, nullptr},
        {"climbing out from a subfolder", "sneak.htm", Kind::Outside, nullptr},
        {"climbing out and back in", "up-and-back.htm", Kind::Outside, nullptr},
        {"link to a folder outside", "out-folder", Kind::Outside, nullptr},
        {"through a folder link leading outside", "through-out.htm", Kind::Outside, nullptr},
        {"link to the system's root", "system-root", Kind::Outside, nullptr},
    };
    const auto tree = OpenTree();
    for (const LinkCase &c : cases) {
        TVisit visit = VisitNamed(tree->Top(), c.name);
        EXPECT_EQ(int(visit.kind), int(c.kind)) << c.what;
        if (c.kind == Kind::File && visit.file) {
            EXPECT_EQ(visit.file->Path(), dir.Path() / c.name) << c.what;
            EXPECT_EQ(visit.file->Read(), c.content) << c.what;
        }
        if (c.kind == Kind::Folder && visit.folder) {
            EXPECT_EQ(visit.folder->Path(), TPath((dir.Path() / c.name).native() + '/'));
        }
    }
}

TEST_P(LinksInTree, ALinkInsideIsReplacedAtItsTargetAndStaysALink) {
    const auto tree = OpenTree();
    TVisit visit = VisitNamed(tree->Top(), "through-absolute.htm");
    ASSERT_TRUE(visit.file);
    EXPECT_EQ(visit.file->Read(), "inside");
    visit.file->Replace({"new"});
    EXPECT_EQ(Bytes(dir.Path() / "sub/x.htm"), "new");
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "through-absolute.htm"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "folder-absolute"));
}

TEST_P(LinksInTree, AMissingOrLoopingTargetIsReportedLikeAMissingFile) {
    const auto tree = OpenTree();
    bool noFile = false;
    EXPECT_EQ(VisitNamed(tree->Top(), "dangling.htm").file->Read(&noFile), "");
    EXPECT_TRUE(noFile);
    try {
        VisitNamed(tree->Top(), "loop.htm").file->Read(&noFile);
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError &e) {
        EXPECT_EQ(Sentence(e), QString("Cannot open file \"%1\". Too many levels of symbolic links")
                                   .arg(DisplayPath(dir.Path() / "loop.htm")));
        EXPECT_EQ(e.Path(), dir.Path() / "loop.htm");
        EXPECT_EQ(e.ErrorNumber(), ELOOP);
    }
    // Nothing was created where the dangling link leads.
    EXPECT_THROW(VisitNamed(tree->Top(), "dangling.htm").file->Replace({"x"}), EFCreateError);
    EXPECT_FALSE(fs::exists(dir.Path() / "missing.htm"));
}

INSTANTIATE_TEST_SUITE_P(Resolution, LinksInTree,
                         ::testing::Values(TResolution::Kernel, TResolution::NameByName),
                         [](const auto &info) {
                             return info.param == TResolution::Kernel ? "Openat2"
                                                                      : "OneNameAtATime";
                         });

// The tree changes after the listing and after the read.
TEST_P(ConfinedTree, APageSwappedForALinkOutsideAfterTheListingIsNotRead) {
    const TPath secret = outside.Write("secret.htm", "outside");
    const TPath page = dir.Write("page.htm", "inside");
    const auto tree = OpenTree();
    const std::vector<TTreeEntry> entries = tree->Top().List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(int(entries[0].type), int(EntryType::File));
    fs::remove(page);
    fs::create_symlink(secret, page);
    EXPECT_EQ(int(tree->Top().Visit(entries[0]).kind), int(Kind::Outside));
}

TEST_P(ConfinedTree, AFileSwappedAfterItWasReadIsNotRenamedOver) {
    const TPath secret = outside.Write("secret.htm", "outside");
    const TPath page = dir.Write("page.htm", "inside");
    const auto tree = OpenTree();
    TVisit visit = VisitNamed(tree->Top(), "page.htm");
    ASSERT_TRUE(visit.file);
    EXPECT_EQ(visit.file->Read(), "inside");
    fs::rename(page, dir.Path() / "moved.htm");
    fs::create_symlink(secret, page);
    try {
        visit.file->Replace({"new"});
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(Sentence(e), "Cannot create file \"" + DisplayPath(page) +
                                   "\". Another file took its place while it was rewritten; "
                                   "nothing was changed");
        EXPECT_EQ(e.Path(), page);
        EXPECT_EQ(e.ErrorNumber(), 0) << "no call of the system failed";
    }
    EXPECT_TRUE(fs::is_symlink(page));
    EXPECT_EQ(Bytes(secret), "outside");
    EXPECT_EQ(Bytes(dir.Path() / "moved.htm"), "inside");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

// Another writer's bytes, added after the read, before the commit: the commit
// sees them at its last look and refuses, the file keeps them, and no
// temporary file is left. A small page and a big file read in pieces, grown
// or rewritten in place at its size.
TEST_P(ConfinedTree, AFileWrittenAfterItWasReadIsNotReplaced) {
    struct Case {
        const char *what;
        qsizetype size;
        bool append; // else rewritten in place, its time a second later
    };
    for (const Case c : {Case{"small, appended", 40, true}, Case{"big, appended", 9 << 20, true},
                         Case{"small, rewritten", 40, false}}) {
        SCOPED_TRACE(c.what);
        const QByteArray old(c.size, 'a');
        const TPath page = dir.Write("page.htm", old);
        const auto tree = OpenTree();
        TVisit visit = VisitNamed(tree->Top(), "page.htm");
        ASSERT_TRUE(visit.file);
        const std::shared_ptr<const TOpenedFile> read = visit.file->Open();
        TPreparedReplacement replacement = visit.file->Prepare([&](const TContentWriter &write) {
            write.CopyFrom(*read, 0, read->Size());
            write("new");
        });
        QByteArray expected = old;
        if (c.append) {
            std::ofstream(page, std::ios::app) << "line 1\n";
            expected += "line 1\n";
        } else {
            expected.fill('b');
            std::ofstream(page, std::ios::in | std::ios::out) << expected.toStdString();
            const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 1, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), later, 0), 0);
        }
        try {
            replacement.Commit();
            ADD_FAILURE() << "no error";
        } catch (const EChangedError &e) {
            EXPECT_STREQ(e.Reason(), "changed");
            EXPECT_EQ(e.Path(), page);
        }
        EXPECT_EQ(Bytes(page), expected);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
        fs::remove(page);
    }
}

TEST_P(ConfinedTree, AFolderSwappedForALinkOutsideIsNotEntered) {
    outside.Write("secret.htm", "outside");
    dir.Write("sub/page.htm", "inside");
    const auto tree = OpenTree();
    const std::vector<TTreeEntry> entries = tree->Top().List();
    fs::rename(dir.Path() / "sub", dir.Path() / "away");
    fs::create_directory_symlink(outside.Path(), dir.Path() / "sub");
    EXPECT_EQ(int(tree->Top().Visit(entries.at(0)).kind), int(Kind::Outside));
}

// A folder entered, then swapped for a link outside while its handle is
// held: what is met in it is still the folder that was entered.
TEST_P(ConfinedTree, AFolderSwappedWhileItIsWalkedIsStillTheOneEntered) {
    outside.Write("page.htm", "outside");
    dir.Write("sub/page.htm", "inside");
    const auto tree = OpenTree();
    TVisit sub = VisitNamed(tree->Top(), "sub");
    ASSERT_TRUE(sub.folder);
    const std::vector<TTreeEntry> entries = sub.folder->List();
    fs::rename(dir.Path() / "sub", dir.Path() / "away");
    fs::create_directory_symlink(outside.Path(), dir.Path() / "sub");
    TVisit page = sub.folder->Visit(entries.at(0));
    ASSERT_TRUE(page.file);
    EXPECT_EQ(page.file->Read(), "inside");
    page.file->Replace({"cut"});
    EXPECT_EQ(Bytes(dir.Path() / "away/page.htm"), "cut");
    EXPECT_EQ(Bytes(outside.Path() / "page.htm"), "outside");
}

TEST_P(ConfinedTree, ThePickedFolderMayBeReachedThroughALink) {
    dir.Write("real/page.htm", "inside");
    fs::create_directory_symlink(dir.Path() / "real", outside.Path() / "picked");
    // An absolute link through the picked path leads inside too.
    fs::create_symlink(outside.Path() / "picked/page.htm", dir.Path() / "real/again.htm");
    const std::unique_ptr<TConfinedTree> tree =
        TConfinedTree::Open(outside.Path() / "picked", GetParam());
    ASSERT_TRUE(tree);
    // Reached through a link, it is named by its real path, where the run works.
    EXPECT_EQ(tree->Top().Path(), TPath((dir.Path() / "real").native() + '/'));
    EXPECT_EQ(VisitNamed(tree->Top(), "again.htm").file->Read(), "inside");
    EXPECT_FALSE(TConfinedTree::Open(dir.Path() / "real/page.htm", GetParam()));
    EXPECT_FALSE(TConfinedTree::Open(dir.Path() / "nowhere", GetParam()));
}

// A path beneath the picked folder, reached as a walk reaches it: what it
// leads to, or why it leads to nothing a walk meets.
TEST_P(ConfinedTree, APathIsReachedOneNameAtATimeAsAWalkMeetsIt) {
    dir.Write("sub/deeper/page.htm", "inside");
    outside.Write("secret.htm", "outside");
    outside.Write("pages/page.htm", "outside");
    Link((outside.Path() / "secret.htm").native(), "out.htm");
    Link(outside.Path().native(), "out-folder");
    Link("sub/deeper", "in-folder");
    Link("../" + outside.Path().filename().native() + "/secret.htm", "up.htm");
    struct Case {
        const char *path;
        Kind kind;
        int error; // for Kind::Closed
    };
    const Case cases[] = {
        {"sub/deeper/page.htm", Kind::File, 0},
        {"in-folder/page.htm", Kind::File, 0},
        {"out.htm", Kind::Outside, 0},
        {"out-folder/secret.htm", Kind::Outside, 0},
        {"up.htm", Kind::Outside, 0},
        {"sub/deeper/page.htm/x", Kind::Closed, ENOTDIR},
        {"sub/gone/page.htm", Kind::Closed, ENOTDIR},
        {"sub/deeper", Kind::Closed, EISDIR},
        {"sub/../../secret.htm", Kind::Closed, EXDEV},
        {"sub/./deeper/page.htm", Kind::Closed, EXDEV},
        {"", Kind::Closed, EXDEV},
    };
    const std::unique_ptr<TConfinedTree> tree = OpenTree();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        TVisit visit = tree->Reach(c.path);
        EXPECT_EQ(visit.kind, c.kind);
        if (c.kind == Kind::File) {
            EXPECT_EQ(visit.file->Read(), "inside");
        }
        if (c.kind == Kind::Closed) {
            EXPECT_EQ(visit.error, c.error);
        }
    }
    EXPECT_EQ(tree->Reach(dir.Path() / "sub/deeper/page.htm").error, EXDEV) << "absolute";
}

INSTANTIATE_TEST_SUITE_P(Resolution, ConfinedTree,
                         ::testing::Values(TResolution::Kernel, TResolution::NameByName),
                         [](const auto &info) {
                             return info.param == TResolution::Kernel ? "Openat2"
                                                                      : "OneNameAtATime";
                         });

// As root, a link on the way to the named folder is followed only when root,
// or the owner of what it leads to, made it: a user who may write a folder
// on the way cannot lead the run into a folder of someone else's.
TEST(NamedFolder, ALinkOfAnotherOwnerIsNotFollowedAsRoot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of other owners need root to make";
    constexpr uid_t kNobody = 65534;
    struct Case {
        uid_t linkOwner, targetOwner;
        bool followed;
    };
    const Case cases[] = {
        {kNobody, 0, false},      // planted by a user of the site, leading to root's folder
        {kNobody, kNobody, true}, // the user's link to the user's own folder
        {0, kNobody, true},       // root's own link
        {0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.linkOwner << " -> " << c.targetOwner);
        TempFolder dir;
        dir.Write("outside/deeper/page.htm", "x");
        ASSERT_EQ(::chown((dir.Path() / "outside").c_str(), c.targetOwner, c.targetOwner), 0);
        const TPath site = dir.MakeFolder("site");
        fs::create_directory_symlink(dir.Path() / "outside", site / "inc");
        ASSERT_EQ(::lchown((site / "inc").c_str(), c.linkOwner, c.linkOwner), 0);
        // Named through the link, and through a folder beyond it.
        for (const std::string beyond : {"", "/deeper"}) {
            const TPath named = (site / "inc").native() + beyond;
            if (c.followed) {
                const std::unique_ptr<TConfinedTree> tree = TConfinedTree::Open(named);
                ASSERT_TRUE(tree);
                EXPECT_EQ(tree->Top().Path(),
                          TPath((dir.Path() / "outside").native() + beyond + '/'));
                continue;
            }
            try {
                TConfinedTree::Open(named);
                ADD_FAILURE() << "followed " << named;
            } catch (const EInOutError &e) {
                EXPECT_EQ(Sentence(e),
                          QStringLiteral("The link \"%1\" on the way to \"%2\" belongs to nobody "
                                         "and leads to a folder of another owner; it is not "
                                         "followed, name the real folder instead")
                              .arg(DisplayPath(site / "inc"), DisplayPath(named)));
            }
        }
    }
}

TEST(ConfinedTreeListing, TypesComeFromTheListingAndLinksAreNotFollowed) {
    TempFolder dir;
    dir.Write("page.htm", "x");
    dir.MakeFolder("sub");
    fs::create_symlink("sub", dir.Path() / "link");
    ASSERT_EQ(::mkfifo((dir.Path() / "pipe").c_str(), 0644), 0);
    const auto tree = TConfinedTree::Open(dir.Path());
    std::vector<std::pair<std::string, EntryType>> got;
    for (const TTreeEntry &entry : tree->Top().List())
        got.emplace_back(entry.name, entry.type);
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, EntryType>> expected{{"link", EntryType::Link},
                                                                  {"page.htm", EntryType::File},
                                                                  {"pipe", EntryType::Other},
                                                                  {"sub", EntryType::Folder}};
    EXPECT_EQ(got, expected);
}

} // namespace
