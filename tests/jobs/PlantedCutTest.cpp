#include "jobs/PlantedCut.h"
#include "settings/Wording.h"

#include "support/RecordingSink.h"
#include "support/TestSupport.h"

#include <QFile>

#include <filesystem>

// The evidence cut through the jobs: a site surveyed, then the planted links
// taken out of its pages in whatever encoding each is, every other byte kept.

namespace {

using Kind = TFileOutcome::Kind;

// The same block ends three pages of the site, after their end: planted by
// every count. Each case is one more page that carries it too.
const char kBlock[] = "<a href=\"http://spam.example/\">spam</a>";
const QByteArray kPlain = QByteArray("<html></html>\n") + kBlock + "\n";

struct EncodingCase {
    const char *what;
    QByteArray before;
    QByteArray after; // empty: refused, and the page keeps its bytes
};
void PrintTo(const EncodingCase &c, std::ostream *os) {
    *os << c.what;
}

class PlantedCutIn : public ::testing::TestWithParam<EncodingCase> {
protected:
    // Cuts the site; what became of the page under test.
    TFileOutcome Cut(const TPath &page) {
        RecordingSink sink;
        TRun run(sink, {.keepGoing = true});
        CutPlantedInTree(dir.Path(), {TPath(".htm").native()}, {}, run);
        for (std::size_t i = 0; i < sink.files.size(); ++i)
            if (sink.files[i] == page)
                return sink.outcomes[i];
        ADD_FAILURE() << "not visited";
        return {};
    }
    TempFolder dir;
};

TEST_P(PlantedCutIn, TakesTheLinkAndKeepsEveryOtherByte) {
    const EncodingCase &c = GetParam();
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        dir.Write(name, kPlain);
    const TPath page = dir.Write("page.htm", c.before);
    const TFileOutcome outcome = Cut(page);
    if (c.after.isEmpty()) {
        EXPECT_EQ(outcome.kind, Kind::Refused);
        EXPECT_TRUE(Sentence(outcome.refusal.error).contains(DisplayPath(page)))
            << Sentence(outcome.refusal.error).toStdString();
        EXPECT_EQ(Bytes(page), c.before);
        return;
    }
    EXPECT_EQ(outcome.kind, Kind::Changed) << Sentence(outcome.refusal.error).toStdString();
    EXPECT_EQ(CutOf(outcome).removed, QString::fromLatin1(kBlock));
    EXPECT_EQ(Bytes(page), c.after);
    EXPECT_EQ(Bytes(dir.Path() / "a.htm"), "<html></html>\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedCutIn,
    ::testing::Values(
        EncodingCase{"UTF-8 without signature, Chinese before the link",
                     "<html>\xE4\xB8\xAD</html>\r\n" + QByteArray(kBlock) + "\r\n",
                     "<html>\xE4\xB8\xAD</html>\r\n"},
        EncodingCase{"UTF-8 behind its signature", BOM + kPlain, BOM "<html></html>\n"},
        EncodingCase{"code page 936, whose bytes are no UTF-8",
                     "<html>\xD6\xD0\xCE\xC4</html>\n" + QByteArray(kBlock),
                     "<html>\xD6\xD0\xCE\xC4</html>\n"},
        EncodingCase{
            "UTF-16LE",
            Utf16(u"<html>\u4E2D</html>\n<a href=\"http://spam.example/\">spam</a>\n", false),
            Utf16(u"<html>\u4E2D</html>\n", false)},
        EncodingCase{"UTF-16BE, the link on the closing line",
                     Utf16(u"<html></html><a href=\"http://spam.example/\">spam</a>", true),
                     Utf16(u"<html></html>", true)},
        EncodingCase{"a lead byte without its trail before the link: refused",
                     "<html>\xD6\xD0</html>\xD6\n" + QByteArray(kBlock) + "\n",
                     {}},
        EncodingCase{"a cut that would leave a parenthesis open: refused",
                     "<html></html>\n<a href=\"http://spam.example/\">spam :)</a>\n",
                     {}}));

// A page too big to be read whole is read at its end only: the link there
// goes, and every byte before it stays as it was, read or not.
TEST(PlantedCut, ABigPageLosesItsLinkAndKeepsItsFrontAsItWas) {
    // More than the biggest page read whole, in lines of `line`.
    const auto front = [](const QByteArray &line) {
        QByteArray text;
        while (text.size() < (5 << 20))
            text += line;
        return text;
    };
    const QByteArray link(kBlock);
    struct Case {
        const char *what;
        QByteArray before, after; // after: empty when left as it was
        Kind kind = Kind::Changed;
    };
    const QByteArray utf8Front = front("<p>\xE4\xB8\xAD\xE6\x96\x87 text</p>\r\n");
    const QByteArray gbFront = front("<p>\xD6\xD0\xCE\xC4 text</p>\n");
    const QByteArray longLine = front("word ");
    const QByteArray noPlace = front("x");
    const Case cases[] = {
        {"UTF-8 without signature", "<html>" + utf8Front + "</html>\r\n" + link + "\r\n",
         "<html>" + utf8Front + "</html>\r\n"},
        {"UTF-8 behind its signature", BOM "<html>" + utf8Front + "</html>\n" + link,
         BOM "<html>" + utf8Front + "</html>\n"},
        {"code page 936", "<html>" + gbFront + "</html>\n" + link + "\n",
         "<html>" + gbFront + "</html>\n"},
        {"a bad byte far before the end, which is not read",
         "<html>\x81" + gbFront + "</html>\n" + link + "\n", "<html>\x81" + gbFront + "</html>\n"},
        {"one long line", "<html>" + longLine + "</html>" + link, "<html>" + longLine + "</html>"},
        {"UTF-16LE",
         Utf16(u"<html>", false) + Utf16(u"<p>\u4E2D</p>\n", false).sliced(2).repeated(500000) +
             Utf16(u"</html>\n<a href=\"http://spam.example/\">spam</a>\n", false).sliced(2),
         Utf16(u"<html>", false) + Utf16(u"<p>\u4E2D</p>\n", false).sliced(2).repeated(500000) +
             Utf16(u"</html>\n", false).sliced(2)},
        {"no place to start reading at: refused",
         "<html>" + noPlace + "</html>" + link,
         {},
         Kind::Refused},
        {"a NUL byte far before the end: no text",
         Raw("<html>\0") + utf8Front + "</html>\n" + link,
         {},
         Kind::NotText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        for (const char *name : {"a.htm", "b.htm", "c.htm"})
            dir.Write(name, kPlain);
        const TPath page = dir.Write("page.htm", c.before);
        RecordingSink sink;
        TRun run(sink, {.keepGoing = true});
        CutPlantedInTree(dir.Path(), {TPath(".htm").native()}, {}, run);
        const auto at = std::find(sink.files.begin(), sink.files.end(), page);
        ASSERT_NE(at, sink.files.end());
        const TFileOutcome &outcome = sink.outcomes[std::size_t(at - sink.files.begin())];
        EXPECT_EQ(outcome.kind, c.kind) << Sentence(outcome.refusal.error).toStdString();
        if (c.after.isEmpty()) {
            EXPECT_TRUE(Bytes(page) == c.before) << "the page was changed";
            continue;
        }
        EXPECT_EQ(CutOf(outcome).removed, QString::fromLatin1(kBlock));
        EXPECT_TRUE(Bytes(page) == c.after) << "the page's bytes are not those expected";
    }
}

// A page that holds a NUL byte is not text: listed, never rewritten.
TEST(PlantedCut, APageWithANulByteIsNotText) {
    TempFolder dir;
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        dir.Write(name, kPlain);
    const TPath image = dir.Write("image.htm", Raw("<html></html>\n\0") + kBlock + "\n");
    RecordingSink sink;
    TRun run(sink);
    CutPlantedInTree(dir.Path(), {TPath(".htm").native()}, {}, run);
    EXPECT_EQ(Bytes(image), Raw("<html></html>\n\0") + kBlock + "\n");
    EXPECT_EQ(Bytes(dir.Path() / "c.htm"), "<html></html>\n");
}

// Another writer changes a page after the survey read it, to bytes of the
// same size; with its modification time put back as it was, only the bytes
// tell. The cut reads the page as it is then, never by the survey's reading
// of the bytes that were.
struct RewriteCase {
    const char *what;
    QByteArray surveyed;
    QByteArray rewritten;
    QByteArray after; // the page after the cut
};

class RewritingSink : public RecordingSink {
public:
    RewritingSink(TPath page, QByteArray bytes, bool sameTime)
        : page_(std::move(page)), bytes_(std::move(bytes)), sameTime_(sameTime) {}
    void Surveyed(const TPath &file) override {
        if (file != page_)
            return;
        const auto time = std::filesystem::last_write_time(page_);
        QFile rewritten(QString::fromStdString(page_.string()));
        ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(rewritten.write(bytes_), bytes_.size());
        rewritten.close();
        if (sameTime_)
            std::filesystem::last_write_time(page_, time);
    }

private:
    TPath page_;
    QByteArray bytes_;
    bool sameTime_;
};

TEST(PlantedCut, APageRewrittenAfterTheSurveyIsCutAsItIsThen) {
    const QByteArray comment = "<!-- 0123456789 -->";
    const RewriteCase cases[] = {
        {"the planted block moved", "<html></html>\n" + QByteArray(kBlock) + "\n" + comment + "\n",
         "<html></html>\n" + comment + "\n" + QByteArray(kBlock) + "\n",
         "<html></html>\n" + comment + "\n"},
        {"the planted block made a link of the site's own",
         "<html></html>\n" + QByteArray(kBlock) + "\n",
         "<html></html>\n<a href=\"/own/page-of-its-own\">spam</a>\n",
         "<html></html>\n<a href=\"/own/page-of-its-own\">spam</a>\n"},
    };
    for (const RewriteCase &c : cases)
        for (const bool sameTime : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (sameTime ? ", its time put back" : ""));
            ASSERT_EQ(c.surveyed.size(), c.rewritten.size());
            TempFolder dir;
            for (const char *name : {"a.htm", "b.htm", "c.htm"})
                dir.Write(name, kPlain);
            const TPath page = dir.Write("page.htm", c.surveyed);
            RewritingSink sink(page, c.rewritten, sameTime);
            TRun run(sink, {.keepGoing = true});
            CutPlantedInTree(dir.Path(), {TPath(".htm").native()}, {}, run);
            EXPECT_EQ(Bytes(page), c.after);
            EXPECT_EQ(Bytes(dir.Path() / "a.htm"), "<html></html>\n");
            const auto at = std::find(sink.files.begin(), sink.files.end(), page);
            ASSERT_NE(at, sink.files.end());
            EXPECT_NE(sink.outcomes[std::size_t(at - sink.files.begin())].kind, Kind::Refused);
        }
}

} // namespace
