#include "Unit1.h"
#include "support/TestSupport.h"

// The window's side of the conversion: the word that names the target, and
// the extension as text. What the conversion does to a file is held in
// tests/jobs/ConversionTest.cpp.

namespace {

class Conversion : public ::testing::Test {
protected:
    TForm1 form;
    TempFolder dir;
};

struct TargetWord {
    const char *cvcode;
    QByteArray after;
};

// "utf8" and nothing else asks for UTF-8: any other word, "UTF8" as well,
// asks for the legacy code page.
TEST_F(Conversion, OnlyUtf8InSmallLettersMeansUtf8) {
    const TargetWord words[] = {
        {.cvcode = "utf8", .after = BOM "\xE4\xB8\xAD\r\n"},
        {.cvcode = "ansi", .after = "\xD6\xD0\r\n"},
        {.cvcode = "UTF8", .after = "\xD6\xD0\r\n"},
    };
    for (const TargetWord &word : words) {
        const TPath file = dir.Write("page.htm", BOM "\xE4\xB8\xAD");
        form.convertcode(file, word.cvcode);
        EXPECT_EQ(Bytes(file), word.after) << word.cvcode;
        dir.Write("folder/page.htm", BOM "\xE4\xB8\xAD");
        form.ConvertFileList(dir.Path() / "folder", ".*", word.cvcode);
        EXPECT_EQ(Bytes(dir.Path() / "folder/page.htm"), word.after) << word.cvcode;
    }
}

TEST_F(Conversion, TheExtensionComesAsText) {
    const TPath php = dir.Write("a.PHP", "\xD6\xD0");
    const TPath other = dir.Write("b.htm", "\xD6\xD0");
    EXPECT_EQ(form.ConvertFileList(dir.Path(), ".php", "utf8"), TFileList{php});
    EXPECT_EQ(Bytes(php), BOM "\xE4\xB8\xAD\r\n");
    EXPECT_EQ(Bytes(other), "\xD6\xD0");
}

} // namespace
