#include "textfiles/StreamedConversion.h"
#include "settings/Wording.h"

#include "fs/Errors.h"
#include "support/TestSupport.h"
#include "textfiles/TextFile.h"

#include <QThreadPool>

#include <filesystem>
#include <fstream>
#include <random>


namespace {

// As much of the text as a face shows.
constexpr qsizetype kShownCharacters = 1 << 20;

// What converting one file gave: what became of it and its new bytes, or the
// error the user reads; and the text a face shows.
struct Outcome {
    std::optional<TStreamedOutcome> result; // none when refused
    QByteArray bytes;                       // when replaced
    QString error;
    QString shown;
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
    return os << "outcome " << (o.result ? int(*o.result) : -1) << " bytes "
              << o.bytes.toHex(' ').toStdString() << " error \"" << o.error.toStdString()
              << "\" shown " << o.shown.size() << " characters";
}

bool operator==(const Outcome &a, const Outcome &b) {
    return a.result == b.result && a.bytes == b.bytes && a.error == b.error && a.shown == b.shown;
}

// The conversion through the whole text: the file read by its signature into
// lines, which are encoded in `target`, every one followed by CR LF.
Outcome ThroughLines(const TPath &file, QByteArrayView bytes, Encoding target) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
    Outcome outcome;
    try {
        const TLineList lines = LoadLinesBySignature(file);
        if (lines.Count() == 0 || !lines.IsText()) {
            outcome.result = lines.IsText() ? TStreamedOutcome::NoLines : TStreamedOutcome::NotText;
            return outcome;
        }
        lines.RequireExact(file);
        QString text;
        for (qsizetype i = 0; i < lines.Count(); ++i)
            text.append(lines[i]).append(QStringLiteral("\r\n"));
        outcome.shown = text.left(kShownCharacters);
        const QByteArray written = EncodeTextForFile(file, text, target, target == Encoding::Utf8);
        outcome.result =
            written == bytes ? TStreamedOutcome::AlreadyConverted : TStreamedOutcome::Replaced;
        if (written != bytes)
            outcome.bytes = written;
    } catch (const EConvertError &e) {
        outcome.error = Sentence(e);
    }
    return outcome;
}

// How the streamed conversion learns what the file holds: scanned first only
// where it must be, as the window converts, or always scanned first.
enum class Scan { WhereNeeded, First };

// The streamed conversion of the same bytes, its content gathered in memory.
Outcome Streamed(const TPath &file, QByteArrayView bytes, Encoding target, const TPieceWork &pieces,
                 qsizetype *largestPiece = nullptr, Scan scan = Scan::WhereNeeded) {
    Outcome outcome;
    QByteArray content;
    const TContentReplacement gather = [&](const TContentProducer &produce) {
        produce([&](QByteArrayView piece) {
            content += piece;
            if (largestPiece)
                *largestPiece = std::max(*largestPiece, piece.size());
        });
    };
    try {
        if (scan == Scan::First) {
            const TBytesInMemory source(bytes);
            const SignatureReading reading = ReadingBySignature(bytes);
            outcome.result = ConvertFileStreamed(
                file, source, reading, ScanText(source, reading.bodyOffset, {}, pieces),
                WindowForm(target), gather, &outcome.shown, kShownCharacters, pieces);
        } else {
            outcome.result = ConvertFileStreamed(file, bytes, target, gather, &outcome.shown,
                                                 kShownCharacters, pieces);
        }
        if (outcome.result == TStreamedOutcome::Replaced)
            outcome.bytes = content;
    } catch (const EConvertError &e) {
        outcome.error = Sentence(e);
    }
    return outcome;
}

// Small pieces cross every kind of place a cut can fall on; the usual size
// takes small files whole.
const qsizetype kChunkSizes[] = {1, 2, 3, 4, 5, 7, 16, kConversionChunkBytes};

// Workers for the pieces, as a run has.
QThreadPool *Workers() {
    static QThreadPool workers;
    return &workers;
}

// The legacy text of `bytes`, which are exact (CodePageTest holds every
// pair). Built with the table, before any test runs: a failed expectation
// here would fail every test of the program, not the case it is about.
QString LegacyText(QByteArrayView bytes) {
    return Decode(bytes, Encoding::Legacy).text;
}

QByteArray Utf16LE(const QString &text) {
    return QByteArray("\xFF\xFE") +
           QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

QByteArray Utf16BE(const QString &text) {
    QByteArray bytes("\xFE\xFF");
    for (const QChar c : text)
        bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    return bytes;
}

struct StreamCase {
    std::string what;
    QByteArray bytes;
    bool refused = false; // to either target: the case is about the error
};
void PrintTo(const StreamCase &c, std::ostream *os) {
    *os << c.what;
}

std::vector<StreamCase> Cases() {
    // Two characters of the code page whose bytes are EF BB BF 5E: without a
    // signature their text would read back as UTF-8.
    const QString lookalike = LegacyText("\xEF\xBB\xBF\x5E") + QStringLiteral("\r\n");
    const QString emoji = QStringLiteral("\U0001F600");
    const QString thai = QStringLiteral("\u0E01");
    // Many lines of every width, so that faults can stand in the first, a
    // middle and the last of many pieces.
    QByteArray legacyLines;
    for (int i = 0; i < 40; ++i)
        legacyLines += QByteArray("\xD6\xD0\xCE\xC4 ab ").repeated(i % 5) + (i % 3 ? "\r\n" : "\n");
    const QByteArray badLead("\x81\x20");
    QByteArray utf8Lines;
    for (int i = 0; i < 40; ++i)
        utf8Lines += QByteArray("\xE4\xB8\xAD x \xF0\x9F\x98\x80").repeated(i % 3) + "\r\n";
    const QString utf16Lines =
        QString::fromUtf8(utf8Lines).replace(emoji, QStringLiteral("\u20AC\u4E2D"));

    return {
        {"legacy to either", "\xD6\xD0\r\n\x80"},
        {"line ends of every kind", "a\rb\nc\r\nd"},
        {"CR LF at the end", "a\r\n"},
        {"LF at the end", "a\n"},
        {"CR at the end", "a\r"},
        {"no line end at the end", "a"},
        {"blank lines", "\r\n\n\r\r\n\n"},
        {"LF CR is two line ends", "a\n\rb"},
        {"user-defined pairs and 0xFF", "\xAA\xA1\xFF\r\n\xFE\xFE"},
        {"utf-8 without signature counts as legacy", "\xC3\xA9\n"},
        {"legacy lines", legacyLines},
        {"legacy fault at the start", badLead + legacyLines, true},
        {"legacy fault in the middle", legacyLines.left(301) + badLead + legacyLines.mid(301),
         true},
        {"legacy fault at the end: a lone lead byte", legacyLines + "\xD6", true},
        {"legacy lead byte before a line end", "ab\xD6\r\ncd", true},
        {"legacy lead byte before a digit", "a\xD6\x41\x81\x39", true},
        {"utf-8", BOM "\xE4\xB8\xAD\r\n"},
        {"utf-8 lines", BOM + QByteArray(utf8Lines).replace("\xF0\x9F\x98\x80", "\xE2\x82\xAC")},
        {"utf-8 lines with emoji", BOM + utf8Lines, true},
        {"a second signature is a character, without legacy code", BOM BOM "x", true},
        {"utf-8 signature alone", BOM},
        {"ill-formed utf-8 at the start", BOM "\xC0\xAF" + utf8Lines},
        {"ill-formed utf-8 in the middle",
         BOM + utf8Lines.left(200) + "\xED\xA0\x80" + utf8Lines.mid(200)},
        {"utf-8 cut short at the end", BOM + utf8Lines + "\xE4\xB8"},
        {"utf-8 with a character without legacy code", BOM "ok\r\n\xE4\xB8\xAD" + thai.toUtf8(),
         true},
        {"utf-16le", Utf16LE(QStringLiteral("\u4E2D\r\nb") + emoji + QStringLiteral("c\n")), true},
        {"utf-16be", Utf16BE(QStringLiteral("\u4E2D\rb") + emoji + QStringLiteral("c")), true},
        {"utf-16 lines", Utf16LE(utf16Lines)},
        {"utf-16 NUL is a character", Utf16LE(QString(QChar(0)) + QStringLiteral("a"))},
        {"utf-16 signature alone", "\xFF\xFE"},
        {"utf-16 one byte: no character, no line", "\xFF\xFE\x41"},
        {"utf-16 odd byte at the end", Utf16LE(utf16Lines) + "x", true},
        {"utf-16 lone high surrogate in the middle",
         Utf16BE(utf16Lines.left(30) + QChar(0xD800) + utf16Lines.mid(30)), true},
        {"utf-16 lone low surrogate at the end", Utf16LE(utf16Lines + QChar(0xDC00)), true},
        {"utf-16 bad bytes come before a character without code",
         Utf16LE(emoji + utf16Lines + QChar(0xDC00)), true},
        {"utf-16 character without code on line 3",
         Utf16LE(QStringLiteral("a\r\n\rxy\u4E2D") + thai + emoji), true},
        {"utf-16 emoji on a line of its own", Utf16BE(utf16Lines + emoji + QStringLiteral("\r\n")),
         true},
        {"legacy look-alike signature", BOM + lookalike.toUtf8(), true},
        {"utf-16 look-alike signature", Utf16LE(LegacyText("\xFF\xFE\xFE") + QStringLiteral("\n")),
         true},
        {"look-alike, then a character without code", BOM + (lookalike + thai).toUtf8(), true},
        {"look-alike, then bad bytes", Utf16LE(lookalike + QChar(0xD800)), true},
        {"empty", ""},
        {"NUL: an image, not text", Raw("GIF89a\0\x01\xD6\xD0")},
        {"NUL behind the utf-8 signature", Raw(BOM "a\0b")},
        {"NUL behind a fault", Raw("\x81\x20\0")},
    };
}

class StreamedAsThroughLines : public ::testing::TestWithParam<StreamCase> {
protected:
    TempFolder dir;
    TPath file = dir.Path() / "page.htm";
};

TEST_P(StreamedAsThroughLines, SameBytesSameErrorSameShownText) {
    const StreamCase &c = GetParam();
    bool refusedOnce = false;
    for (const Encoding target : {Encoding::Utf8, Encoding::Legacy}) {
        const Outcome expected = ThroughLines(file, c.bytes, target);
        refusedOnce = refusedOnce || !expected.error.isEmpty();
        for (const qsizetype chunk : kChunkSizes)
            for (QThreadPool *workers : {Workers(), static_cast<QThreadPool *>(nullptr)})
                for (const Scan scan : {Scan::WhereNeeded, Scan::First})
                    EXPECT_EQ(Streamed(file, c.bytes, target, {workers, chunk}, nullptr, scan),
                              expected)
                        << "to " << EncodingName(target).toStdString() << ", pieces of " << chunk
                        << (workers ? " on workers" : " on the calling thread")
                        << (scan == Scan::First ? ", scanned first" : "");
    }
    EXPECT_EQ(refusedOnce, c.refused) << "the case shows what it is about";
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamedAsThroughLines, ::testing::ValuesIn(Cases()));

// Pages put together from the pieces that matter at a cut: line ends of every
// kind, characters of one to four bytes, and now and then bad bytes, a NUL
// byte or a character without legacy code.
TEST(StreamedConversion, AgreesOnRandomPages) {
    const TempFolder dir;
    const TPath file = dir.Path() / "page.htm";
    struct Parts {
        std::vector<QByteArray> usual, rare;
    };
    const Parts legacy{{"a", "\r", "\n", "\r\n", "\xD6\xD0", "\x80", "\xFF", "\xAA\xA1", "\xEF\xBB",
                        "\xBF\x5E", "\xFE"},
                       {"\x81", "\xD6", Raw("\0")}};
    const Parts utf8{{"a", "\r", "\n", "\r\n", BOM, "\xE4\xB8\xAD", "\xC3\xA9", "\xEF\xBB"},
                     {"\xF0\x9F\x98\x80", "\xE0\xB8\x81", "\xED\xA0\x80", "\xC3", Raw("\0")}};
    const auto utf16 = [](QStringView text, bool littleEndian) {
        return littleEndian ? Utf16LE(text.toString()).mid(2) : Utf16BE(text.toString()).mid(2);
    };
    std::mt19937 random(20261215);
    const auto pick = [&](const Parts &parts) {
        const std::vector<QByteArray> &from = random() % 16 ? parts.usual : parts.rare;
        return from[random() % from.size()];
    };
    for (int round = 0; round < 900; ++round) {
        const bool le = round % 2;
        const Parts utf16Parts{
            {utf16(QStringLiteral("a"), le), utf16(QStringLiteral("\r"), le),
             utf16(QStringLiteral("\n"), le), utf16(QStringLiteral("\u4E2D"), le),
             utf16(QStringLiteral("\U0001F600"), le), utf16(QStringLiteral("\uFEFF"), le),
             utf16(QString(QChar(0)), le)},
            {utf16(QStringLiteral("\u0E01"), le), utf16(QString(QChar(0xD800)), le),
             utf16(QString(QChar(0xDC00)), le), "x"}};
        QByteArray page = round % 3 == 0 ? "" : round % 3 == 1 ? BOM : le ? "\xFF\xFE" : "\xFE\xFF";
        const Parts &parts = round % 3 == 0 ? legacy : round % 3 == 1 ? utf8 : utf16Parts;
        for (int i = int(random() % 24); i > 0; --i)
            page += pick(parts);
        for (const Encoding target : {Encoding::Utf8, Encoding::Legacy}) {
            const Outcome expected = ThroughLines(file, page, target);
            for (const qsizetype chunk : {1, 3, 8})
                ASSERT_EQ(Streamed(file, page, target, {Workers(), chunk}, nullptr,
                                   chunk == 3 ? Scan::First : Scan::WhereNeeded),
                          expected)
                    << page.toHex(' ').toStdString() << " to " << EncodingName(target).toStdString()
                    << ", pieces of " << chunk;
        }
    }
}

// Many pieces of the usual size, on every core: the shown text stops at what
// the window shows, and no piece handed to the writer is larger than a chunk.
TEST(StreamedConversion, BigFileInBoundedPieces) {
    const TempFolder dir;
    const TPath file = dir.Path() / "page.htm";
    QByteArray page;
    for (int i = 0; page.size() < 5 * kConversionChunkBytes; ++i)
        page += QByteArray("\xD6\xD0\xCE\xC4<p>").repeated(1 + i % 17) + (i % 2 ? "\n" : "\r\n");
    for (const Encoding target : {Encoding::Utf8, Encoding::Legacy}) {
        qsizetype largest = 0;
        const Outcome streamed = Streamed(file, page, target, {Workers()}, &largest);
        const Outcome expected = ThroughLines(file, page, target);
        ASSERT_EQ(expected.result, TStreamedOutcome::Replaced);
        EXPECT_EQ(streamed, expected);
        EXPECT_EQ(streamed.shown.size(), kShownCharacters);
        EXPECT_LE(largest, kConversionChunkBytes);
    }
    // A fault in the very last piece is found and named with its offset.
    const QByteArray faulty = page + "\xD6";
    const Outcome refused = Streamed(file, faulty, Encoding::Utf8, {Workers()});
    EXPECT_EQ(refused, ThroughLines(file, faulty, Encoding::Utf8));
    EXPECT_TRUE(refused.error.contains(QString::number(faulty.size() - 1))) << refused;
}

// Nothing is started for a file that is left as it is.
TEST(StreamedConversion, StartsNoReplacementForAFileLeftAsItIs) {
    const struct {
        QByteArray page;
        Encoding target;
        TStreamedOutcome outcome;
        QString shown;
    } cases[] = {
        {"", Encoding::Utf8, TStreamedOutcome::NoLines, ""},
        {"\xFE\xFF\x41", Encoding::Legacy, TStreamedOutcome::NoLines, ""},
        {BOM "a\r\n\xFF", Encoding::Utf8, TStreamedOutcome::NoLines, ""},
        {Raw(BOM "a\0b"), Encoding::Utf8, TStreamedOutcome::NotText, ""},
        {Raw("a\0b"), Encoding::Legacy, TStreamedOutcome::NotText, ""},
        {"a\r\n\xD6\xD0\r\n", Encoding::Legacy, TStreamedOutcome::AlreadyConverted,
         QStringLiteral("a\r\n\u4E2D\r\n")},
        {BOM "\r\n", Encoding::Utf8, TStreamedOutcome::AlreadyConverted, "\r\n"},
    };
    for (const auto &c : cases) {
        QString shown = "left from before";
        EXPECT_EQ(
            ConvertFileStreamed(
                "page.htm", c.page, c.target,
                [](const TContentProducer &) { ADD_FAILURE() << "a replacement was started"; },
                &shown, kShownCharacters),
            c.outcome)
            << c.page.toHex(' ').toStdString();
        EXPECT_EQ(shown, c.shown);
    }
    // Even so, the text of a file already in its encoding is checked.
    EXPECT_THROW(ConvertFileStreamed("page.htm", "a\r\n\x81\r\n", Encoding::Legacy,
                                     [](const TContentProducer &) {}, nullptr, 0, {Workers(), 2}),
                 EConvertError);
}

// Through the real replacement: the file gets the new bytes; when the
// replacement is refused (a read-only file), an error of the conversion
// anywhere in the file still comes first, as it did before.
TEST(StreamedConversion, ReplacesTheFileAndKeepsTheOrderOfErrors) {
    const TempFolder dir;
    const auto replaceIt = [](const TPath &file) {
        return [file](const TContentProducer &produce) { ReplaceFileSafely(file, produce); };
    };
    const TPath page = dir.Write("page.htm", "\xD6\xD0\n");
    EXPECT_EQ(ConvertFileStreamed(page, Bytes(page), Encoding::Utf8, replaceIt(page), nullptr, 0),
              TStreamedOutcome::Replaced);
    EXPECT_EQ(Bytes(page), BOM "\xE4\xB8\xAD\r\n");

    const QByteArray faulty = QByteArray("ab\r\n").repeated(50) + "\xD6";
    const TPath locked = dir.Path() / "locked.htm";
    const Outcome expected = ThroughLines(locked, faulty, Encoding::Utf8);
    ASSERT_FALSE(expected.error.isEmpty());
    MakeReadOnly(locked);
    try {
        ConvertFileStreamed(locked, faulty, Encoding::Utf8, replaceIt(locked), nullptr, 0,
                            {Workers(), 16});
        ADD_FAILURE() << "a faulty file was converted";
    } catch (const EConvertError &e) {
        EXPECT_EQ(Sentence(e), expected.error);
    }
    EXPECT_EQ(Bytes(locked), faulty);
    // Without a fault the replacement's own refusal is passed on.
    const QByteArray clean = faulty.chopped(1);
    EXPECT_THROW(ConvertFileStreamed(locked, clean, Encoding::Utf8, replaceIt(locked), nullptr, 0,
                                     {Workers(), 16}),
                 EFCreateError);
    EXPECT_EQ(Bytes(locked), faulty);

    // Writing that fails part-way (a full disk) yields to a fault further on.
    const auto diskFull = [](const TContentProducer &produce) {
        produce([](QByteArrayView) { throw EWriteError("the disk is full"); });
    };
    try {
        ConvertFileStreamed(locked, faulty, Encoding::Utf8, diskFull, nullptr, 0, {Workers(), 16});
        ADD_FAILURE() << "a faulty file was converted";
    } catch (const EConvertError &e) {
        EXPECT_EQ(Sentence(e), expected.error);
    }
    EXPECT_THROW(
        ConvertFileStreamed(locked, clean, Encoding::Utf8, diskFull, nullptr, 0, {Workers(), 16}),
        EWriteError);
}

// A file in the legacy code page goes to UTF-8 without being read for its
// facts first; a NUL byte far in, found once writing began, still leaves it
// no text with its bytes, and nothing of the new content in its folder. It
// comes before a fault in front of it, and before a write that failed.
TEST(StreamedConversion, ANulByteFoundWhileWritingDropsWhatWasWritten) {
    const TempFolder dir;
    const QByteArray lines = QByteArray("\xD6\xD0 ab\r\n").repeated(200);
    const struct {
        QByteArray bytes;
        bool writesFirst; // the lines before the NUL byte are written
    } cases[] = {{lines + Raw("\0") + lines, true}, {"\x81\x20" + lines + Raw("\0"), false}};
    for (const auto &[bytes, writesFirst] : cases) {
        const TPath page = dir.Write("page.htm", bytes);
        qsizetype written = 0;
        const auto replaceIt = [&](const TContentProducer &produce) {
            ReplaceFileSafely(page, [&](const TContentWriter &write) {
                produce([&](QByteArrayView piece) {
                    written += piece.size();
                    write(piece);
                });
            });
        };
        EXPECT_EQ(ConvertFileStreamed(page, bytes, Encoding::Utf8, replaceIt, nullptr, 0,
                                      {Workers(), 64}),
                  TStreamedOutcome::NotText);
        EXPECT_EQ(written > 3, writesFirst) << "more than the signature was written";
        EXPECT_EQ(Bytes(page), bytes);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
            << "a temporary file was left";
        const auto diskFull = [](const TContentProducer &produce) {
            produce([](QByteArrayView) { throw EWriteError("the disk is full"); });
        };
        EXPECT_EQ(
            ConvertFileStreamed(page, bytes, Encoding::Utf8, diskFull, nullptr, 0, {Workers(), 64}),
            TStreamedOutcome::NotText);
    }
}

} // namespace

namespace {

// What one reading in pieces tells of a file's text must be what the whole
// file tells, wherever the pieces are cut; and every byte passes once, in
// order, the signature's too.
TEST(StreamedConversion, ScanningInPiecesTellsWhatTheWholeHolds) {
    struct Case {
        const char *name;
        QByteArray bytes;
        qint64 from;
        TTextFacts facts; // holdsNul, plainAscii, wellFormedUtf8, onlyCrLf, holdsCr
    };
    const Case cases[] = {
        {"empty", "", 0, {false, true, true, true, false}},
        {"ASCII, CR LF", "a\r\nb\r\n", 0, {false, true, true, true, true}},
        {"a lone LF", "a\r\nb\n", 0, {false, true, true, false, true}},
        {"a lone CR at the end", "a\r\nb\r", 0, {false, true, true, false, true}},
        {"LF first", "\na\r\n", 0, {false, true, true, false, true}},
        {"a lone CR inside", "a\rb\r\n", 0, {false, true, true, false, true}},
        {"CR CR LF", "a\r\r\nb", 0, {false, true, true, false, true}},
        {"CR LF LF", "a\r\n\nb", 0, {false, true, true, false, true}},
        {"LF only", "a\nb\n", 0, {false, true, true, false, false}},
        {"NUL last", QByteArray("a\r\nb\0", 5), 0, {true, true, true, true, true}},
        {"a high byte last", "a\r\n\xD6", 0, {false, false, false, true, true}},
        {"NUL far in", QByteArray("abc\r\ndef\0g", 10), 0, {true, true, true, true, true}},
        {"UTF-8", "\xE4\xB8\xAD\xE6\x96\x87\r\n", 0, {false, false, true, true, true}},
        {"UTF-8 cut short", "\xE4\xB8\xAD\xE6\x96\r\n", 0, {false, false, false, true, true}},
        {"GB", "\xD6\xD0\xCE\xC4\n", 0, {false, false, false, false, false}},
        {"behind a signature",
         "\xEF\xBB\xBF"
         "abc",
         3,
         {false, true, true, true, false}},
    };
    for (const Case &c : cases) {
        for (const qsizetype chunkBytes : kChunkSizes) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunkBytes));
            const TBytesInMemory source(c.bytes);
            QByteArray passed;
            const TTextFacts facts =
                ScanText(source, c.from, [&](QByteArrayView piece) { passed += piece; },
                         {Workers(), chunkBytes});
            EXPECT_EQ(passed, c.bytes);
            EXPECT_EQ(facts.holdsNul, c.facts.holdsNul);
            EXPECT_EQ(facts.plainAscii, c.facts.plainAscii);
            EXPECT_EQ(facts.wellFormedUtf8, c.facts.wellFormedUtf8);
            EXPECT_EQ(facts.onlyCrLf, c.facts.onlyCrLf);
            EXPECT_EQ(facts.holdsCr, c.facts.holdsCr);
        }
    }
}

} // namespace
