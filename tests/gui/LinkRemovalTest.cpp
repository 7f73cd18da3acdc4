#include "Unit1.h"
#include "fs/Errors.h"
#include "support/TestSupport.h"

#include <QRadioButton>

#include <algorithm>

// The window's side of the cut: the radio buttons choose the cut's mode for
// every file, the extension comes as text, and the work buffer the cut fills
// is the window's. What the cut does to a page is held in
// tests/jobs/LinkCutTest.cpp.

namespace {

class LinkRemoval : public ::testing::Test {
protected:
    TForm1 form;
    TempFolder dir;
};

TEST_F(LinkRemoval, EncodingChoiceIsReadForEveryFile) {
    const TPath legacy = dir.Write("a.htm", "\xD6\xD0<a>");
    form.RadioButton2->setChecked(true);
    form.FindBlackLink(legacy);
    EXPECT_EQ(Bytes(legacy), "\xD6\xD0\r\n");
    const TPath signed8 = dir.Write("b.htm", BOM "\xE4\xB8\xAD<a>");
    form.RadioButton1->setChecked(true);
    form.FindBlackLink(signed8);
    EXPECT_EQ(Bytes(signed8), BOM "\xE4\xB8\xAD\r\n");
}

TEST_F(LinkRemoval, ATreeIsCutInTheChosenModeToo) {
    const TPath page = dir.Write("sub/a.htm", BOM "\xE4\xB8\xAD<a>");
    form.RadioButton2->setChecked(true);
    EXPECT_EQ(form.MakeFileList(dir.Path(), ".htm"), TFileList{page});
    EXPECT_EQ(Bytes(page), "\xD6\xD0\r\n");
}

TEST_F(LinkRemoval, TheExtensionComesAsTextAndDotStarTakesEveryFile) {
    const TPath page = dir.Write("a.HTM", BOM "x<a>");
    const TPath other = dir.Write("noext", BOM "y<a>");
    EXPECT_EQ(form.MakeFileList(dir.Path(), ".htm"), TFileList{page});
    EXPECT_EQ(Bytes(other), BOM "y<a>");
    TFileList all = form.MakeFileList(dir.Path(), ".*");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (TFileList{page, other}));
    EXPECT_EQ(Bytes(other), BOM "y\r\n");
}

TEST_F(LinkRemoval, WorkBufferHoldsWhatWasMeantForAReadOnlyFile) {
    const TPath file = dir.Write("ro.htm", BOM "a\r\nb<a>");
    MakeReadOnly(file);
    EXPECT_THROW(form.FindBlackLink(file), EFCreateError);
    EXPECT_EQ(Bytes(file), BOM "a\r\nb<a>");
    // The cut is made in the form's lines before the file is opened for writing, so they hold the
    // finished text although the file could not be written.
    EXPECT_EQ(form.Memo1Lines().Text(), "a\r\nb\r\n");
}

} // namespace
