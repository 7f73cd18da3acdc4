// The window's work buffer is filled by its sink from what each job says of
// the file in hand, the run knowing nothing of it: the lines the job made of
// the last file told, a refused one's included, and none where it made none.

#include "fs/Errors.h"
#include "jobs/Conversion.h"
#include "jobs/LinkCut.h"
#include "jobs/WorkBufferSink.h"
#include "support/RecordingSink.h"
#include "support/TestSupport.h"

namespace {

struct BufferCase {
    const char *what;
    QByteArray bytes;
    bool readOnly = false; // the window refuses to replace it
    bool convert = false;  // the window's conversion to UTF-8, else its cut in UTF-8 mode
    TFileOutcome::Kind kind;
    QString lines; // the buffer's text after the file
};

TEST(WorkBufferSink, HoldsTheLinesTheJobMadeOfTheLastFileTold) {
    const BufferCase cases[] = {
        {.what = "a page cut",
         .bytes = BOM "<p>a</p>\r\nfoot<a href=x>spam</a>\r\n",
         .kind = TFileOutcome::Kind::Changed,
         .lines = "<p>a</p>\r\nfoot\r\n"},
        {.what = "a page without a link",
         .bytes = BOM "<p>a</p>\r\nfoot\r\n",
         .kind = TFileOutcome::Kind::Unchanged,
         .lines = ""},
        {.what = "a page refused once cut",
         .bytes = BOM "<p>a</p>\r\nfoot<a href=x>spam</a>\r\n",
         .readOnly = true,
         .kind = TFileOutcome::Kind::Refused,
         .lines = "<p>a</p>\r\nfoot\r\n"},
        {.what = "a file converted",
         .bytes = "\xD6\xD0\xCE\xC4\nb\n",
         .convert = true,
         .kind = TFileOutcome::Kind::Changed,
         .lines = QString::fromUtf8("中文\r\nb\r\n")},
        {.what = "a file already in UTF-8 with its line ends",
         .bytes = BOM "a\r\nb\r\n",
         .convert = true,
         .kind = TFileOutcome::Kind::Unchanged,
         .lines = "a\r\nb\r\n"},
    };
    for (const BufferCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const TPath file = dir.Write("a.htm", c.bytes);
        if (c.readOnly)
            MakeReadOnly(file);
        TWorkBuffer buffer;
        buffer.Set(QStringLiteral("left by the file before\r\n"), 1);
        RecordingSink recording;
        TWorkBufferSink sink(buffer, recording);
        TRun run(sink, {.keepGoing = true});
        if (c.convert)
            ConvertFile(file, Encoding::Utf8, run);
        else
            CutLink(file, CutMode::Utf8, run);
        ASSERT_EQ(recording.Kinds(), std::vector{c.kind});
        EXPECT_EQ(buffer.Text(), c.lines);
        EXPECT_EQ(buffer.Count(), c.lines.count(u'\n'));
    }
}

} // namespace
