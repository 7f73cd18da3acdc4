// The confined tree and the safe replacement on Windows: its names, its
// attributes, its links and its share modes.
#include "fs/ConfinedTree.h"
#include "settings/Wording.h"
#include "fs/Errors.h"
#include "fs/Files.h"
#include "support/TestSupport.h"

#include <windows.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using Kind = TVisit::Kind;

// A path the system takes beyond 260 characters.
std::wstring Long(const TPath &path) {
    // The prefix switches off the usual path parsing, so the path must already be absolute and use
    // backslashes: C:/t/a.htm becomes \\?\C:\t\a.htm.
    return L"\\\\?\\" + fs::absolute(path).make_preferred().native();
}

// The names of a folder, our own temporary files included.
std::vector<std::wstring> Names(const TPath &folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((Long(folder) + L"\\*").c_str(), &found);
    // An ASSERT macro returns without a value and would not compile in this function, so the
    // failure is recorded and an empty list returned.
    EXPECT_NE(search, INVALID_HANDLE_VALUE) << ::GetLastError();
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first entry, so the body runs once before
    // FindNextFileW is asked for another.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // The listing order is up to the file system; sorting lets the tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

DWORD Attributes(const TPath &path) {
    // For a symbolic link this gives the attributes of the link, not of its target. On failure the
    // result is INVALID_FILE_ATTRIBUTES, which has every bit set.
    return ::GetFileAttributesW(Long(path).c_str());
}

// The entry `name` of the tree's top folder, as a walk meets it.
TVisit Met(TConfinedTree &tree, const std::wstring &name) {
    // Gathers the names passed over, so that a failure can tell what the listing did hold.
    QStringList listed;
    for (const TTreeEntry &entry : tree.Top().List()) {
        if (entry.name == name)
            return tree.Top().Visit(entry);
        listed << QString::fromStdWString(entry.name);
    }
    // Records the failure without leaving the caller's test; the Closed visit returned next makes
    // the caller's own check of kind or file stop it.
    ADD_FAILURE() << "not listed, only " << listed.join(u' ').toStdString();
    return {Kind::Closed, {}, std::nullopt, std::nullopt};
}

// A symbolic link, where this system lets the user make one.
bool MakeLink(const TPath &target, const TPath &link, bool folder) {
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0 &&
           (Attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(WindowsTree, ChineseNamesBeyondTheOldPathLimitAreReadAndReplaced) {
    TempFolder dir;
    TPath deep = dir.Path();
    std::wstring relative;
    for (int level = 0; level < 12; ++level) {
        const std::wstring name =
            L"网站模板目录-" + std::to_wstring(level) + L"-" + std::wstring(20, L'页');
        deep /= name;
        relative += (relative.empty() ? L"" : L"\\") + name;
        ASSERT_TRUE(::CreateDirectoryW(Long(deep).c_str(), nullptr)) << ::GetLastError();
    }
    const TPath page = deep / L"首页.htm";
    ASSERT_GT(page.native().size(), 260u);
    {
        const HANDLE file = ::CreateFileW(Long(page).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, "old", 3, &written, nullptr);
        ::CloseHandle(file);
    }
    const auto tree = TConfinedTree::Open(dir.Path());
    ASSERT_TRUE(tree);
    TVisit visit = tree->Reach(TPath(relative) / L"首页.htm");
    ASSERT_EQ(int(visit.kind), int(Kind::File));
    EXPECT_EQ(visit.file->Read(), "old");
    visit.file->Replace({"new ", "content"});
    EXPECT_EQ(TTreeFile::AtPath(page).Read(), "new content");
    EXPECT_EQ(Names(deep), std::vector<std::wstring>{L"首页.htm"}) << "no temporary file is left";
}

struct AttributeCase {
    // Also the source of the test's name, so two cases must still differ once punctuation and
    // spaces are dropped.
    const char *what;
    DWORD attributes;
    ReadOnlyFiles readOnly;
    // When false, the replacement must end in EFCreateError and leave the old content.
    bool replaced;
};

class KeptAttributes : public ::testing::TestWithParam<AttributeCase> {};

// A read-only file is refused unless the run is told to replace it; what is
// replaced keeps its attributes.
TEST_P(KeptAttributes, AndReadOnlyFilesRefused) {
    const AttributeCase &c = GetParam();
    TempFolder dir;
    const TPath page = dir.Write("page.htm", "old");
    ASSERT_TRUE(::SetFileAttributesW(page.c_str(), c.attributes));
    const DWORD attributes = Attributes(page);
    const auto tree = TConfinedTree::Open(dir.Path());
    TVisit visit = Met(*tree, L"page.htm");
    ASSERT_TRUE(visit.file);
    EXPECT_EQ(visit.file->Read(), "old");
    try {
        visit.file->Prepare(ContentOf({"new"}), c.readOnly).Commit();
        EXPECT_TRUE(c.replaced) << "replaced";
    } catch (const EFCreateError &e) {
        EXPECT_FALSE(c.replaced) << Sentence(e).toStdString();
        EXPECT_EQ(e.Path(), page);
    }
    EXPECT_EQ(TTreeFile::AtPath(page).Read(), c.replaced ? "new" : "old");
    EXPECT_EQ(Attributes(page), attributes);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::wstring>{L"page.htm"});
    ::SetFileAttributesW(page.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    WindowsTree, KeptAttributes,
    ::testing::Values(AttributeCase{"plain", FILE_ATTRIBUTE_NORMAL, ReadOnlyFiles::Refuse, true},
                      AttributeCase{"hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
                                    ReadOnlyFiles::Refuse, true},
                      AttributeCase{"read-only", FILE_ATTRIBUTE_READONLY, ReadOnlyFiles::Refuse,
                                    false},
                      AttributeCase{"read-only, replaced all the same", FILE_ATTRIBUTE_READONLY,
                                    ReadOnlyFiles::Replace, true}),
    [](const auto &info) {
        std::string name;
        for (const char c : std::string(info.param.what))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

TEST(WindowsTree, AHardLinkKeepsTheOldContent) {
    TempFolder dir;
    const TPath page = dir.Write("page.htm", "old");
    const TPath other = dir.Path() / "other.htm";
    ASSERT_TRUE(::CreateHardLinkW(other.c_str(), page.c_str(), nullptr));
    ReplaceFileSafely(page, {"new"});
    EXPECT_EQ(Bytes(page), "new");
    EXPECT_EQ(Bytes(other), "old");
}

TEST(WindowsTree, AFileSwappedAfterItWasReadIsNotRenamedOver) {
    TempFolder dir;
    const TPath page = dir.Write("page.htm", "read");
    const TPath theirs = dir.Write("theirs.htm", "someone else's");
    const auto tree = TConfinedTree::Open(dir.Path());
    TVisit visit = Met(*tree, L"page.htm");
    ASSERT_TRUE(visit.file);
    EXPECT_EQ(visit.file->Read(), "read");
    // The file the run holds open can be renamed away, and another put in its
    // place.
    ASSERT_TRUE(::MoveFileW(page.c_str(), (dir.Path() / "moved.htm").c_str())) << ::GetLastError();
    ASSERT_TRUE(::MoveFileW(theirs.c_str(), page.c_str())) << ::GetLastError();
    try {
        visit.file->Replace({"new"});
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(Sentence(e), "Cannot create file \"" + DisplayPath(page) +
                                   "\". Another file took its place while it was rewritten; "
                                   "nothing was changed");
        EXPECT_EQ(e.ErrorNumber(), 0) << "no call of the system failed";
    }
    EXPECT_EQ(Bytes(page), "someone else's");
    EXPECT_EQ(Bytes(dir.Path() / "moved.htm"), "read");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::wstring>{L"moved.htm", L"page.htm"}));
}

TEST(WindowsTree, ContentThatFailsHalfWayLeavesTheFileAndNoTemporaryFile) {
    TempFolder dir;
    const TPath page = dir.Write("page.htm", "old");
    EXPECT_THROW(ReplaceFileSafely(page,
                                   [](const TContentWriter &write) {
                                       write("half of it");
                                       // Thrown after a piece was handed over; it must reach the
                                       // caller as EWriteError, with the old page untouched.
                                       throw EWriteError("the disk is full", {}, ENOSPC);
                                   }),
                 EWriteError);
    EXPECT_EQ(Bytes(page), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::wstring>{L"page.htm"});
}

// A folder the walk is in stays where it was found: it cannot be renamed
// away and another put in its place until the walk lets it go.
TEST(WindowsTree, AFolderOnTheWayCannotBeRenamedWhileTheWalkIsInIt) {
    TempFolder dir;
    dir.Write("sub/page.htm", "inside");
    const auto tree = TConfinedTree::Open(dir.Path());
    // The visit keeps the folder open for as long as sub.folder is set, so it has to outlive the
    // first attempt to rename.
    TVisit sub = Met(*tree, L"sub");
    ASSERT_EQ(int(sub.kind), int(Kind::Folder));
    EXPECT_FALSE(::MoveFileW((dir.Path() / "sub").c_str(), (dir.Path() / "away").c_str()));
    EXPECT_TRUE(fs::exists(dir.Path() / "sub" / "page.htm"));
    // Letting go is the only change between the two attempts, so the success that follows shows
    // that the hold caused the refusal.
    sub.folder.reset();
    EXPECT_TRUE(::MoveFileW((dir.Path() / "sub").c_str(), (dir.Path() / "away").c_str()))
        << ::GetLastError();
}

struct LinkCase {
    const char *name;
    bool folder;
    // Chooses where the target lies: true for the picked folder, false for the second temporary
    // folder.
    bool inside;
    Kind kind;
};

// Symbolic links are followed only where they lead beneath the picked folder.
TEST(WindowsTree, LinksAreFollowedOnlyBeneathThePickedFolder) {
    TempFolder outside, dir;
    outside.Write("secret.htm", "outside");
    dir.Write("sub/x.htm", "inside");
    const std::vector<LinkCase> cases{
        {"in.htm", false, true, Kind::File},
        {"folder", true, true, Kind::Folder},
        {"out.htm", false, false, Kind::Outside},
        {"out-folder", true, false, Kind::Outside},
    };
    // All links are made before the tree is opened. With sub they give five names, the count the
    // listing is compared with afterwards.
    for (const LinkCase &c : cases) {
        const TPath target = c.inside ? (c.folder ? dir.Path() / "sub" : dir.Path() / "sub/x.htm")
                                      : (c.folder ? outside.Path() : outside.Path() / "secret.htm");
        // GTEST_SKIP returns from the whole test, so one link that cannot be made ends it for all
        // cases.
        if (!MakeLink(target, dir.Path() / c.name, c.folder))
            GTEST_SKIP() << "this system makes no symbolic links the walk could meet";
    }
    // Wine makes them, but its listings leave them out.
    if (Names(dir.Path()).size() != cases.size() + 1)
        GTEST_SKIP() << "this system does not list the symbolic links it makes";
    const auto tree = TConfinedTree::Open(dir.Path());
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        TVisit visit = Met(*tree, TPath(c.name).native());
        ASSERT_EQ(int(visit.kind), int(c.kind));
        if (c.kind == Kind::File) {
            EXPECT_EQ(visit.file->Read(), "inside");
        }
        if (c.kind == Kind::Outside) {
            // A visit of kind Outside still carries a file object; the refusal comes when its
            // content is asked for.
            EXPECT_THROW(visit.file->Read(), EFOpenError);
        }
    }
    TVisit link = Met(*tree, L"in.htm");
    link.file->Read();
    // The new content must land in sub/x.htm, the link's target. Replacing the entry in.htm itself
    // would lose its reparse point attribute.
    link.file->Replace({"through the link"});
    EXPECT_EQ(Bytes(dir.Path() / "sub/x.htm"), "through the link");
    EXPECT_TRUE(Attributes(dir.Path() / "in.htm") & FILE_ATTRIBUTE_REPARSE_POINT)
        << "the link stays a link";
    EXPECT_EQ(Bytes(outside.Path() / "secret.htm"), "outside");
}

} // namespace
