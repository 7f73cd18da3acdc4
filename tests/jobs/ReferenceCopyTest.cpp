#include "jobs/ReferenceCopy.h"

#include "support/TestSupport.h"

#include <filesystem>

// The clean copy read as the site is: only what lies inside it, never the
// page itself, only in the page's own encoding, and nothing in it written.

namespace {

namespace fs = std::filesystem;
using Result = TReferenceComparison::Result;

const QByteArray kOwn = "<html><body><p>\xE4\xB8\xAD\xE6\x96\x87</p></body></html>\n"; // UTF-8
const QByteArray kPage = kOwn + "<a href=\"http://spam.example/\">x</a>\n";

struct CopyCase {
    const char *what;
    // Lays out "copy/p.htm" beside "site/p.htm", the page at `page`.
    void (*lay)(const TempFolder &root, const TPath &page);
    std::optional<Result> result; // none: the copy says nothing of the page
};
void PrintTo(const CopyCase &c, std::ostream *os) {
    *os << c.what;
}

const CopyCase kCopies[] = {
    {"the page as it was",
     [](const TempFolder &root, const TPath &) { root.Write("copy/p.htm", kOwn); }, Result::Added},
    {"no such file", [](const TempFolder &, const TPath &) {}, std::nullopt},
    {"a folder of that name",
     [](const TempFolder &root, const TPath &) { root.MakeFolder("copy/p.htm"); }, std::nullopt},
    {"a link to another file of the copy",
     [](const TempFolder &root, const TPath &) {
         fs::create_symlink(root.Write("copy/shipped/p.htm", kOwn), root.Path() / "copy/p.htm");
     },
     Result::Added},
    {"a link leading out of the copy, to a file like the page was",
     [](const TempFolder &root, const TPath &) {
         fs::create_symlink(root.Write("outside.htm", kOwn), root.Path() / "copy/p.htm");
     },
     std::nullopt},
    {"a hard link to the page itself",
     [](const TempFolder &root, const TPath &page) {
         fs::create_hard_link(page, root.Path() / "copy/p.htm");
     },
     std::nullopt},
    {"longer than the page",
     [](const TempFolder &root, const TPath &) {
         root.Write("copy/p.htm", kPage + "<p>more</p>\n");
     },
     Result::DiffersElsewhere},
    {"the same text in code page 936",
     [](const TempFolder &root, const TPath &) {
         root.Write("copy/p.htm", Encode(QString::fromUtf8(kOwn), Encoding::Legacy).bytes);
     },
     std::nullopt},
    {"with a signature the page lacks",
     [](const TempFolder &root, const TPath &) { root.Write("copy/p.htm", BOM + kOwn); },
     std::nullopt},
};

class ReferenceCopyHolds : public testing::TestWithParam<CopyCase> {};

TEST_P(ReferenceCopyHolds, ThePageAgainstWhatLiesInsideIt) {
    const CopyCase &c = GetParam();
    TempFolder root;
    const TPath page = root.Write("site/p.htm", kPage);
    const TPath copyFolder = root.MakeFolder("copy");
    c.lay(root, page);
    const std::unique_ptr<TReferenceCopy> reference =
        TReferenceCopy::Open(copyFolder, page.parent_path());
    ASSERT_TRUE(reference);
    TFileStamp stamp;
    TTreeFile::AtPath(page).Read(nullptr, &stamp);
    const FileText text = DecodeFileText(kPage, Encoding::Utf8, 0);
    const std::optional<TReferenceComparison> comparison = reference->Compare(page, text, stamp);
    ASSERT_EQ(comparison.has_value(), c.result.has_value());
    if (comparison)
        EXPECT_EQ(comparison->result, *c.result);
    EXPECT_EQ(Bytes(page), kPage);
}

INSTANTIATE_TEST_SUITE_P(ReferenceCopy, ReferenceCopyHolds, testing::ValuesIn(kCopies));

// A killed run leaves a marked temporary file in the folders it wrote; in
// the site the next run removes it, in the copy nothing is ever removed.
TEST(ReferenceCopy, LeavesWhatItFindsAndIsNoneWhereNoFolderIs) {
    TempFolder copy, site;
    const TPath stray = copy.Write(".tarsk-0123456789abcdef.tmp", "left by a killed run");
    const TPath page = site.Write("p.htm", kPage);
    const std::unique_ptr<TReferenceCopy> reference =
        TReferenceCopy::Open(copy.Path(), site.Path());
    ASSERT_TRUE(reference);
    TFileStamp stamp;
    TTreeFile::AtPath(page).Read(nullptr, &stamp);
    EXPECT_FALSE(reference->Compare(page, DecodeFileText(kPage, Encoding::Utf8, 0), stamp));
    EXPECT_EQ(Bytes(stray), "left by a killed run");
    EXPECT_FALSE(TReferenceCopy::Open(copy.Path() / "none", site.Path()));
    EXPECT_FALSE(TReferenceCopy::Open(stray, site.Path()));
}

} // namespace
