// A run decides and writes ahead on worker threads; these prove that what a
// user can observe is what a run one file at a time would give.

#include "fs/Errors.h"
#include "settings/Wording.h"
#include "fs/FolderSearch.h"
#include "jobs/Conversion.h"
#include "jobs/LinkCut.h"
#include "jobs/WorkBufferSink.h"
#include "support/RecordingSink.h"
#include "support/TestSupport.h"
#include "textfiles/StreamedConversion.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

namespace fs = std::filesystem;

QByteArray Page(int i) {
    return "\xEF\xBB\xBF<p>page " + QByteArray::number(i) + "</p>\r\nfoot<a href=x>spam</a>\r\n";
}
QByteArray PageCut(int i) {
    return "\xEF\xBB\xBF<p>page " + QByteArray::number(i) + "</p>\r\nfoot\r\n";
}

// The pages of `folder` in the order a walk visits them.
TFileList ListingOrder(const TPath &folder) {
    TFileList files;
    FolderSearch sch;
    for (bool more = sch.FindFirst(folder); more; more = sch.FindNext())
        if (const TPath file = folder / sch.Name(); fs::is_regular_file(file))
            files.push_back(file);
    return files;
}

bool TemporaryFileIn(const TPath &folder) {
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".tarsk-", 0) == 0)
            return true;
    return false;
}

struct StopCase {
    const char *what;
    bool keepGoing;
};
void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.what;
}

class RefusedPage : public ::testing::TestWithParam<StopCase> {};

// A page that may not be written, in the middle of many more than are in
// flight: without keep-going, the pages before it have their new content and
// it and every page after it keep their bytes and their time.
TEST_P(RefusedPage, StopsTheRunThereOrIsPassed) {
    const StopCase &c = GetParam();
    TempFolder dir;
    const int pages = 3 * TRun::FilesInFlight();
    for (int i = 0; i < pages; ++i)
        dir.Write("p" + std::to_string(i) + ".htm", Page(i));
    const TFileList order = ListingOrder(dir.Path());
    const size_t refusedAt = order.size() / 2;
    MakeReadOnly(order[refusedAt]);
    std::vector<long long> stamps;
    for (const TPath &file : order)
        stamps.push_back(ModifiedNs(file));

    RecordingSink sink;
    bool stopped = false;
    {
        TRun run(sink, {false, c.keepGoing});
        try {
            CutLinksInTree(dir.Path(), NativeNames({".htm"}), CutMode::Utf8, run);
        } catch (const EFCreateError &) {
            stopped = true;
        }
    } // what the run prepared beyond the page that stopped it goes with it
    EXPECT_EQ(stopped, !c.keepGoing);
    const size_t reported = c.keepGoing ? order.size() : refusedAt + 1;
    EXPECT_EQ(sink.files, TFileList(order.begin(), order.begin() + long(reported)));
    for (size_t i = 0; i < order.size(); ++i) {
        const int number = std::stoi(order[i].stem().string().substr(1));
        const bool cut = i < refusedAt || (c.keepGoing && i != refusedAt);
        EXPECT_EQ(Bytes(order[i]), cut ? PageCut(number) : Page(number)) << order[i];
        if (!cut) {
            EXPECT_EQ(ModifiedNs(order[i]), stamps[i]) << order[i];
        }
    }
    EXPECT_EQ(sink.Kinds()[refusedAt], TFileOutcome::Kind::Refused);
    EXPECT_FALSE(TemporaryFileIn(dir.Path()));
}

INSTANTIATE_TEST_SUITE_P(Runs, RefusedPage,
                         ::testing::Values(StopCase{.what = "stop", .keepGoing = false},
                                           StopCase{.what = "keep going", .keepGoing = true}));

// A page changed by someone else after the run read it is read and decided
// again before it is replaced: the change is not lost.
TEST(LostUpdate, APageChangedAfterItWasReadIsDecidedAgain) {
    TempFolder dir;
    const TPath page = dir.Write("a.htm", "old<a>x\r\n");
    TRunSink sink;
    TRun run(sink);
    int decisions = 0;
    const TDecide cut = CutDecision(CutMode::Keep);
    run.Submit(TTreeFile::AtPath(page), [&](TTreeFile &file, TDecision &d) {
        cut(file, d);
        if (++decisions == 1) // an editor saves the page just after the read
            dir.Write("a.htm", "edited by hand<a>y\r\n");
    });
    run.Finish();
    EXPECT_EQ(decisions, 2);
    EXPECT_EQ(Bytes(page), "edited by hand\r\n");
}

// Another program appends a line to a page after each of the run's first
// reads of it. Each read is decided again until a decision meets the page as
// it was read when its new content is put in place; a page that keeps
// changing is refused at last. Either way every line appended is there.
TEST(LostUpdate, LinesAppendedAfterEachReadAreNeverLost) {
    struct Case {
        int appendingReads;
        TFileOutcome::Kind kind;
    };
    for (const Case c : {Case{.appendingReads = 3, .kind = TFileOutcome::Kind::Changed},
                         Case{.appendingReads = 1000, .kind = TFileOutcome::Kind::Refused}}) {
        SCOPED_TRACE(c.appendingReads);
        TempFolder dir;
        const QByteArray gb = "\xD6\xD0\xCE\xC4\r\n"; // two characters in code page 936
        const TPath page = dir.Write("a.htm", gb);
        RecordingSink sink;
        TRun run(sink, {.keepGoing = true});
        QByteArray appended;
        int reads = 0;
        const TDecide convert = ConversionDecision(Encoding::Utf8);
        run.Submit(TTreeFile::AtPath(page), [&](TTreeFile &file, TDecision &d) {
            convert(file, d);
            if (++reads <= c.appendingReads) {
                const QByteArray line = "line " + QByteArray::number(reads) + "\r\n";
                std::ofstream(page, std::ios::app) << line.toStdString();
                appended += line;
            }
        });
        run.Finish();
        ASSERT_EQ(sink.Kinds(), std::vector{c.kind});
        if (c.kind == TFileOutcome::Kind::Changed) {
            EXPECT_EQ(Bytes(page), BOM "\xE4\xB8\xAD\xE6\x96\x87\r\n" + appended);
        } else {
            EXPECT_EQ(sink.outcomes[0].refusal.reason, "changed");
            EXPECT_EQ(Bytes(page), gb + appended);
        }
    }
}

// The work buffer holds what was built for the last file, as if each file had
// been handled alone.
TEST(WorkBuffer, HoldsTheLinesOfTheLastFileVisited) {
    TempFolder dir;
    for (int i = 0; i < 40; ++i)
        dir.Write("p" + std::to_string(i) + ".txt", "line " + QByteArray::number(i) + "\n");
    const TFileList order = ListingOrder(dir.Path());
    TWorkBuffer buffer;
    TRunSink told;
    TWorkBufferSink sink(buffer, told);
    TRun run(sink);
    ConvertFolder(dir.Path(), NativeNames({".*"}), Encoding::Utf8, run);
    const int last = std::stoi(order.back().stem().string().substr(1));
    EXPECT_EQ(buffer.Text(), "line " + QString::number(last) + "\r\n");
}

} // namespace

namespace {

// A file larger than one piece of the streamed conversion: numbered lines of
// Chinese text in code page 936, LF ends; `fault` ends it in a lead byte with
// no byte to follow, which is no character of the code page.
QByteArray BigLegacyText(bool fault) {
    QByteArray text;
    for (int line = 0; text.size() <= 3 * kConversionChunkBytes; ++line)
        text += QByteArray::number(line) + " \xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\n";
    if (fault)
        text += "end \x81";
    return text;
}

// What a file's conversion comes to when its whole text is decoded at once.
QByteArray ConvertedWhole(const QByteArray &legacy) {
    TLineList lines(DecodeFileText(legacy, Encoding::Legacy, 0));
    TWorkBuffer work;
    work.AddAll(lines);
    return EncodeTextForFile("big.txt", work.Text(), Encoding::Utf8, true);
}

TEST(BigFile, IsConvertedInPiecesToTheSameBytes) {
    TempFolder dir;
    const QByteArray legacy = BigLegacyText(false);
    const TPath file = dir.Write("big.txt", legacy);
    TWorkBuffer buffer;
    RecordingSink recording;
    TWorkBufferSink sink(buffer, recording);
    {
        TRun dryRun(sink, {true, false});
        ConvertFolder(dir.Path(), NativeNames({".*"}), Encoding::Utf8, dryRun);
    }
    EXPECT_EQ(Bytes(file), legacy) << "a dry run writes nothing";
    TRun run(sink);
    ConvertFolder(dir.Path(), NativeNames({".*"}), Encoding::Utf8, run);
    EXPECT_EQ(Bytes(file), ConvertedWhole(legacy));
    EXPECT_EQ(recording.Kinds(),
              (std::vector{TFileOutcome::Kind::Changed, TFileOutcome::Kind::Changed}));
    // The work buffer holds the beginning of the new lines, and a face can
    // tell that more was left out.
    EXPECT_GT(buffer.Text().size(), TWorkBuffer::kShownCharacters);
    EXPECT_TRUE(buffer.Text().startsWith(u"0 中文测试\r\n1 中文测试\r\n"));
}

// A NUL byte ends the reading of a big file: no text, never rewritten,
// wherever the NUL stands and whatever follows it.
TEST(BigFile, WithANulByteIsNoTextAndKeepsItsBytes) {
    const QByteArray text = BigLegacyText(false);
    for (const qsizetype at : {qsizetype(0), text.size() / 2, text.size() - 1}) {
        SCOPED_TRACE(at);
        TempFolder dir;
        QByteArray bytes = text;
        bytes[at] = '\0';
        const TPath file = dir.Write("big.txt", bytes);
        RecordingSink sink;
        TRun run(sink);
        ConvertFolder(dir.Path(), NativeNames({".*"}), Encoding::Utf8, run);
        EXPECT_EQ(sink.Kinds(), std::vector{TFileOutcome::Kind::NotText});
        EXPECT_TRUE(Bytes(file) == bytes) << "a file holding a NUL byte was rewritten";
        // Converted while it is read, it leaves nothing of what was written.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
    }
}

TEST(BigFile, AFaultFarInLeavesItAsItWas) {
    TempFolder dir;
    const QByteArray legacy = BigLegacyText(true);
    const TPath file = dir.Write("big.txt", legacy);
    TRunSink sink;
    TRun run(sink);
    try {
        ConvertFolder(dir.Path(), NativeNames({".*"}), Encoding::Utf8, run);
        ADD_FAILURE() << "no error";
    } catch (const EConvertError &error) {
        EXPECT_TRUE(Sentence(error).contains(
            QStringLiteral("the bytes 81 at byte offset %1").arg(legacy.size() - 1)))
            << Sentence(error).toStdString();
    }
    EXPECT_EQ(Bytes(file), legacy);
    EXPECT_FALSE(TemporaryFileIn(dir.Path()));
}

} // namespace

namespace {

// However fast a walk hands files over, a run holds no more of them at once
// than its cap of bytes allows: of files of 100 MB, two at most. Each
// decision waits a little for a third to come; were the cap not kept, one
// would. There are more of them than go to one worker, so that several
// workers meet them at once, their sizes unknown to the walk.
TEST(Pipeline, KeepsTheBytesInFlightUnderItsCap) {
    static_assert(2 * (qint64(100) << 20) <= TRun::kBytesInFlight &&
                  3 * (qint64(100) << 20) > TRun::kBytesInFlight);
    TempFolder dir;
    const int files = 2 * TRun::kBatchFiles + 2;
    for (int i = 0; i < files; ++i)
        fs::resize_file(dir.Write("f" + std::to_string(i) + ".txt", ""), qint64(100) << 20);
    std::mutex mutex;
    std::condition_variable changed;
    int deciding = 0, most = 0, decided = 0;
    const TDecide decide = [&](TTreeFile &, TDecision &) {
        std::unique_lock lock(mutex);
        most = std::max(most, ++deciding);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return deciding >= 3; });
        --deciding;
        ++decided;
    };
    TRunSink sink;
    TRun run(sink);
    WalkFolder(dir.Path(), false, NativeNames({".txt"}), run, decide);
    run.Finish();
    EXPECT_EQ(decided, files);
    EXPECT_LE(most, 2);
}

} // namespace

namespace {

// Every call a sink can be given, told by name.
class CallNamingSink : public TRunSink {
public:
    void Step() override { calls.push_back("Step"); }
    void Done(const TPath &file, const TFileOutcome &) override {
        calls.push_back("Done " + file.string());
    }
    void PassedOver(const TPath &folder, const TError &) override {
        calls.push_back("PassedOver " + folder.string());
    }
    void Surveyed(const TPath &file) override { calls.push_back("Surveyed " + file.string()); }
    bool Stopping() const override { return true; }
    void Leftover(const TPath &file, bool) override {
        calls.push_back("Leftover " + file.string());
    }
    std::vector<std::string> calls;
};

// A sink that changes one call gives the face all the others as they were
// made, the face's stop included.
TEST(ForwardingSink, PassesOnEveryCallItDoesNotChange) {
    CallNamingSink face;
    TForwardingSink forwarding(face);
    TRunSink &sink = forwarding;
    sink.Step();
    sink.Done("a", {});
    sink.PassedOver("b", {});
    sink.Surveyed("c");
    sink.Leftover("d", true);
    EXPECT_TRUE(sink.Stopping());
    EXPECT_EQ(face.calls, (std::vector<std::string>{"Step", "Done a", "PassedOver b", "Surveyed c",
                                                    "Leftover d"}));
}

} // namespace
