#include "fs/Paths.h"
#include "support/TestSupport.h"

namespace {

TEST(DisplayPath, ShowsBytesThatAreNoUtf8AsEscapes) {
    EXPECT_EQ(DisplayPath(TPath("/t/\xE4\xB8\xAD-\xE9x.htm")),
              QString::fromUtf8("/t/中-\\xE9x.htm"));
    // A name may begin with the bytes of a byte order mark; it is shown, not dropped.
    EXPECT_EQ(DisplayPath(TPath("\xEF\xBB\xBF\xE9")), QString(QChar(0xFEFF)) + "\\xE9");
}

} // namespace
