#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QString Utf16(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar *>(s.data()), qsizetype(s.size()));
}

struct ExactPair {
    const char *what;
    QByteArray bytes;
    std::u16string text;
};
void PrintTo(const ExactPair &c, std::ostream *os) {
    *os << c.what;
}

class LegacyExact : public ::testing::TestWithParam<ExactPair> {};

TEST_P(LegacyExact, DecodesAndEncodesBackToTheSameBytes) {
    const ExactPair &c = GetParam();
    const Decoded decoded = Decode(c.bytes, Encoding::Legacy);
    EXPECT_FALSE(decoded.fault) << c.what;
    EXPECT_EQ(decoded.text, Utf16(c.text)) << c.what;
    const Encoded encoded = Encode(Utf16(c.text), Encoding::Legacy);
    EXPECT_FALSE(encoded.badIndex) << c.what;
    EXPECT_EQ(encoded.bytes, c.bytes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(CodePage936, LegacyExact,
                         ::testing::Values(ExactPair{"ascii", "a<b\r\n", u"a<b\r\n"},
                                           ExactPair{"chinese", "\xD6\xD0\xCE\xC4", u"中文"},
                                           ExactPair{"euro at 0x80", "\x80", u"\u20AC"},
                                           ExactPair{"0xFF", "\xFF", u"\uF8F5"},
                                           ExactPair{"user-defined pair", "\xAA\xA1", u"\uE000"},
                                           ExactPair{"nul", QByteArray("\0", 1),
                                                     std::u16string(1, u'\0')}));

struct Refusal {
    const char *what;
    std::u16string text;
    qsizetype badIndex;
};
void PrintTo(const Refusal &c, std::ostream *os) {
    *os << c.what;
}

class LegacyRefuses : public ::testing::TestWithParam<Refusal> {};

// ICU's own stop callback lets default-ignorable characters vanish; here each
// of them must stop the conversion at its index.
TEST_P(LegacyRefuses, CharactersWithoutACode) {
    const Refusal &c = GetParam();
    const Encoded encoded = Encode(Utf16(c.text), Encoding::Legacy);
    ASSERT_TRUE(encoded.badIndex) << c.what;
    EXPECT_EQ(*encoded.badIndex, c.badIndex) << c.what;
    EXPECT_TRUE(encoded.bytes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(CodePage936, LegacyRefuses,
                         ::testing::Values(Refusal{"emoji", u"ab\U0001F600", 2},
                                           Refusal{"zero width space", u"a\u200B", 1},
                                           Refusal{"soft hyphen", u"\u00AD", 0},
                                           Refusal{"byte order mark", u"x\uFEFFy", 1},
                                           Refusal{"ukrainian yi", u"中\u0457", 1},
                                           Refusal{"lone surrogate",
                                                   u"a\xD800"
                                                   u"b",
                                                   1}));

struct BadBytes {
    const char *what;
    Encoding encoding;
    QByteArray bytes;
    qsizetype offset;
    QByteArray reported;
};
void PrintTo(const BadBytes &c, std::ostream *os) {
    *os << c.what;
}

class DecodeFaults : public ::testing::TestWithParam<BadBytes> {};

TEST_P(DecodeFaults, ReportTheFirstBadBytes) {
    const BadBytes &c = GetParam();
    const Decoded decoded = Decode(c.bytes, c.encoding);
    ASSERT_TRUE(decoded.fault) << c.what;
    EXPECT_EQ(decoded.fault->byteOffset, c.offset) << c.what;
    EXPECT_EQ(decoded.fault->bytes, c.reported) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    All, DecodeFaults,
    ::testing::Values(
        BadBytes{"lone lead byte at the end", Encoding::Legacy, "ab\x81", 2, "\x81"},
        BadBytes{"lead byte before a line end", Encoding::Legacy, "a\x81\nb", 1, "\x81\n"},
        BadBytes{"overlong utf-8", Encoding::Utf8, "x\xC0\x80", 1, "\xC0"},
        BadBytes{"utf-8 surrogate", Encoding::Utf8, "\xED\xA0\x80", 0, "\xED\xA0"},
        BadBytes{"utf-8 past U+10FFFF", Encoding::Utf8, "\xF4\x90\x80\x80", 0, "\xF4\x90"},
        BadBytes{"utf-8 cut short", Encoding::Utf8, "ab\xE4\xB8", 2, "\xE4\xB8"},
        BadBytes{"utf-8 stray continuation", Encoding::Utf8, "\x80", 0, "\x80"},
        BadBytes{"utf-16 odd last byte", Encoding::Utf16LE, QByteArray("a\0b", 3), 2, "b"},
        BadBytes{"utf-16 unpaired high surrogate", Encoding::Utf16LE,
                 QByteArray("\x00\xD8"
                            "a\0",
                            4),
                 0, QByteArray("\x00\xD8", 2)},
        BadBytes{"utf-16be unpaired low surrogate", Encoding::Utf16BE, QByteArray("\0a\xDC\x00", 4),
                 2, QByteArray("\xDC\x00", 2)}));

TEST(Decode, ExactUtf16PairsAndUtf8) {
    const Decoded le = Decode(QByteArray("\x3D\xD8\x00\xDE", 4), Encoding::Utf16LE);
    EXPECT_FALSE(le.fault);
    EXPECT_EQ(le.text, Utf16(u"\U0001F600"));
    const Decoded utf8 = Decode("\xF0\x9F\x98\x80\xC3\xA9", Encoding::Utf8);
    EXPECT_FALSE(utf8.fault);
    EXPECT_EQ(utf8.text, Utf16(u"\U0001F600\u00E9"));
    // Marks left at the start, once the signature was taken off, are text;
    // so is a replacement character the bytes themselves hold.
    const Decoded marked = Decode("\xEF\xBB\xBF\xEF\xBB\xBF"
                                  "a\xEF\xBF\xBD",
                                  Encoding::Utf8);
    EXPECT_FALSE(marked.fault);
    EXPECT_EQ(marked.text, Utf16(u"\uFEFF\uFEFFa\uFFFD"));
}

// Decoding UTF-8 asks where the bytes are ill-formed only when Qt's decoder
// put a replacement character. Every sequence of up to three bytes, and
// every four-byte one whose last two bytes stand at the edges of their
// ranges, alone, between ASCII letters and cut short at the end: the decoder
// marks each one the check finds ill-formed, and gives every other one a
// text that encodes back to its bytes.
TEST(Decode, Utf8FaultsWhereverTheCheckFindsThem) {
    int checked = 0, faults = 0;
    const auto check = [&](const QByteArray &sequence) {
        for (const QByteArray &bytes :
             {sequence, "x" + sequence + "y", "ab" + sequence.first(sequence.size() - 1)}) {
            const bool expected = FirstUtf8Fault(bytes).has_value();
            const Decoded decoded = Decode(bytes, Encoding::Utf8);
            ASSERT_EQ(decoded.fault.has_value(), expected)
                << QByteArray(bytes.toHex(' ')).toStdString();
            if (!expected) {
                ASSERT_EQ(Encode(decoded.text, Encoding::Utf8).bytes, bytes)
                    << QByteArray(bytes.toHex(' ')).toStdString();
            }
            ++checked;
            faults += expected;
        }
    };
    const std::vector<char> edges = {'\x00', '\x7F', '\x80', '\x8F', '\x90',
                                     '\x9F', '\xA0', '\xBF', '\xC0', '\xFF'};
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int second = 0; second <= 0xFF; ++second) {
            const QByteArray two = QByteArray(1, char(lead)) + char(second);
            check(two);
            if (lead >= 0xE0 && lead <= 0xEF)
                for (int third = 0; third <= 0xFF; ++third)
                    check(two + char(third));
            if (lead >= 0xF0)
                for (char third : edges)
                    for (char fourth : edges)
                        check(two + third + fourth);
        }
    EXPECT_GT(faults, 0);
    EXPECT_LT(faults, checked) << "some of them are well-formed";
}

TEST(Encode, Utf8RefusesLoneSurrogatesOnly) {
    EXPECT_EQ(Encode(Utf16(u"\U0001F600"), Encoding::Utf8).bytes, "\xF0\x9F\x98\x80");
    const Encoded lone = Encode(Utf16(u"ab\xDC00"), Encoding::Utf8);
    ASSERT_TRUE(lone.badIndex);
    EXPECT_EQ(*lone.badIndex, 2);
}

// Whatever the code page decodes exactly, it encodes back to the same bytes,
// and whatever it encodes decodes back to the same character.
TEST(CodePage936, EveryMappingRoundTrips) {
    int pairs = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char bytes[2] = {char(lead), char(trail)};
            const Decoded decoded = Decode(QByteArrayView(bytes, 2), Encoding::Legacy);
            if (decoded.fault)
                continue;
            ASSERT_EQ(decoded.text.size(), 1);
            EXPECT_EQ(Encode(decoded.text, Encoding::Legacy).bytes, QByteArrayView(bytes, 2));
            ++pairs;
        }
    EXPECT_GT(pairs, 23000); // GBK's characters and the user-defined areas
    for (char32_t u = 0; u < 0x10000; ++u) {
        const QString c{QChar(char16_t(u))};
        const Encoded encoded = Encode(c, Encoding::Legacy);
        if (encoded.badIndex)
            continue;
        const Decoded back = Decode(encoded.bytes, Encoding::Legacy);
        EXPECT_FALSE(back.fault);
        EXPECT_EQ(back.text, c) << std::hex << unsigned(u);
    }
}

// ASCII stands alone in UTF-8 and code page 936: a trail byte of 936 is never
// below 0x40, so "<", CR and LF are found in the bytes; UTF-16 has no such bytes.
TEST(AsciiBytesStandAlone, InUtf8AndTheLegacyCodePageOnly) {
    EXPECT_TRUE(AsciiBytesStandAlone(Encoding::Utf8));
    EXPECT_TRUE(AsciiBytesStandAlone(Encoding::Legacy));
    EXPECT_FALSE(AsciiBytesStandAlone(Encoding::Utf16LE));
    EXPECT_FALSE(AsciiBytesStandAlone(Encoding::Utf16BE));
}

} // namespace
