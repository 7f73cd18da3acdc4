#include "text/CodePage.h"

#include "text/LegacyConverter.h"


#include <array>
#include <vector>

namespace {

constexpr char16_t kNoChar = 0xFFFF; // U+FFFF is no character of any code page

// The legacy code page as two lookup tables built once from the system's
// conversion. Only the mappings that survive a round trip are kept, so a
// table hit is always exact; one-way fallbacks (and ICU's habit of dropping
// default-ignorable characters) never reach a file.
class LegacyTables {
public:
    LegacyTables() {
        const TLegacyConverter converter;
        single_.fill(kNoChar);
        lead_.fill(false);
        double_.assign(256 * 256, kNoChar);
        bytes_.codeOf.assign(0x10000, 0);
        for (int first = 0; first < 256; ++first) {
            const char one[1] = {char(first)};
            char16_t c = kNoChar;
            const TLegacyConverter::Decoding decoding = converter.Decode(one, 1, c);
            if (decoding == TLegacyConverter::Decoding::CutShort) {
                for (int second = 0; second < 256; ++second) {
                    const char two[2] = {char(first), char(second)};
                    char16_t c2 = kNoChar;
                    if (converter.Decode(two, 2, c2) == TLegacyConverter::Decoding::OneCharacter &&
                        RoundTrips(converter, c2, two, 2)) {
                        double_[first * 256 + second] = c2;
                        lead_[first] = true;
                        bytes_.codeOf[c2] = 0x20000u | (unsigned(first) << 8) | unsigned(second);
                        asciiStandsAlone_ = asciiStandsAlone_ && first >= 0x80 && c2 >= 0x80 &&
                                            second != '\r' && second != '\n';
                    }
                }
            } else if (decoding == TLegacyConverter::Decoding::OneCharacter &&
                       RoundTrips(converter, c, one, 1)) {
                single_[first] = c;
                bytes_.codeOf[c] = 0x10000u | unsigned(first);
            }
            asciiStandsAlone_ = asciiStandsAlone_ &&
                                (first < 0x80 ? single_[first] == first : single_[first] >= 0x80);
        }
        FillByteTables();
    }

    const LegacyByteTables &ByteTables() const { return bytes_; }

    // Every byte below 0x80 is the character of the same value, no other byte
    // or pair gives an ASCII character, and no pair ends in CR or LF.
    bool AsciiStandsAlone() const { return asciiStandsAlone_; }

    Decoded Decode(QByteArrayView bytes) const {
        Decoded result;
        result.text.resize(bytes.size());
        char16_t *out = reinterpret_cast<char16_t *>(result.text.data());
        const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
        const qsizetype n = bytes.size();
        qsizetype written = 0;
        for (qsizetype i = 0; i < n;) {
            const unsigned char b = in[i];
            if (b < 0x80 && single_[b] == b) { // the ASCII range maps to itself
                out[written++] = b;
                ++i;
                continue;
            }
            if (lead_[b] && i + 1 < n) {
                const char16_t c = double_[b * 256 + in[i + 1]];
                if (c != kNoChar) {
                    out[written++] = c;
                    i += 2;
                    continue;
                }
            }
            if (!lead_[b] && single_[b] != kNoChar) {
                out[written++] = single_[b];
                ++i;
                continue;
            }
            // No character: note the first such place, and go on with the
            // next byte so that line ends behind a stray lead byte still count.
            if (!result.fault)
                result.fault = DecodeFault{i, QByteArray(bytes.data() + i, i + 1 < n ? 2 : 1)};
            out[written++] = u'\uFFFD';
            ++i;
        }
        result.text.truncate(written);
        return result;
    }

    Encoded Encode(QStringView text) const {
        Encoded result;
        result.bytes.resize(text.size() * 2);
        char *out = result.bytes.data();
        qsizetype written = 0;
        const qsizetype n = text.size();
        const char16_t *in = text.utf16();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = in[i];
            const std::uint32_t code = bytes_.codeOf[c];
            if (code == 0) {
                result.bytes.clear();
                result.badIndex = i;
                return result;
            }
            if (code & 0x20000u)
                out[written++] = char(code >> 8);
            out[written++] = char(code);
        }
        result.bytes.truncate(written);
        return result;
    }

private:
    static LegacyByteTables::PackedUtf8 PackUtf8(char16_t c) {
        if (c < 0x80)
            return 1u << 24 | c;
        if (c < 0x800)
            return 2u << 24 | (0xC0u | c >> 6) | (0x80u | (c & 0x3Fu)) << 8;
        return 3u << 24 | (0xE0u | c >> 12) | (0x80u | (c >> 6 & 0x3Fu)) << 8 |
               (0x80u | (c & 0x3Fu)) << 16;
    }

    // The byte-to-byte tables, from the mappings just found.
    void FillByteTables() {
        std::array<bool, 256> trail{};
        bytes_.utf8OfPair.assign(256 * 256, 0);
        for (int pair = 0; pair < 256 * 256; ++pair) {
            if (double_[pair] == kNoChar)
                continue;
            bytes_.utf8OfPair[pair] = PackUtf8(double_[pair]);
            trail[pair & 0xFF] = true;
        }
        for (int byte = 0; byte < 256; ++byte) {
            bytes_.lead[byte] = lead_[byte];
            if (single_[byte] != kNoChar)
                bytes_.utf8OfByte[byte] = PackUtf8(single_[byte]);
            bytes_.alwaysAlone[byte] = !lead_[byte] && !trail[byte] && single_[byte] != kNoChar;
        }
    }

    static bool RoundTrips(const TLegacyConverter &converter, char16_t c, const char *bytes,
                           int length) {
        return c != kNoChar && (c < 0xD800 || c > 0xDFFF) && converter.EncodesTo(c, bytes, length);
    }

    std::array<char16_t, 256> single_;
    std::array<bool, 256> lead_;
    std::vector<char16_t> double_;
    LegacyByteTables bytes_;
    bool asciiStandsAlone_ = true;
};

const LegacyTables &Legacy() {
    static const LegacyTables tables;
    return tables;
}

// Offset of the first ill-formed UTF-8 sequence, or -1 when all is well-formed
// (no overlongs, no surrogates, nothing past U+10FFFF, nothing cut short).
qsizetype FirstIllFormedUtf8(QByteArrayView bytes, qsizetype &badLength) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const Utf8Sequence sequence = Utf8SequenceAt(s, i, n);
        if (sequence.length == 0) {
            badLength = sequence.badLength;
            return i;
        }
        i += sequence.length;
    }
    return -1;
}

Decoded DecodeUtf8(QByteArrayView bytes) {
    // QString::fromUtf8 is Qt's fast decoder, twice as fast as a
    // QStringDecoder on pages of Chinese text, but it drops a byte order mark
    // at the start of what it is given. Any signature was taken off before;
    // what is left are characters of the text (a second signature some
    // editors write) and are kept, or they would be lost on writing.
    constexpr QByteArrayView kMark("\xEF\xBB\xBF");
    qsizetype marks = 0;
    while (bytes.sliced(marks * kMark.size()).startsWith(kMark))
        ++marks;
    Decoded result;
    result.text = QString::fromUtf8(bytes.sliced(marks * kMark.size()));
    if (marks > 0)
        result.text.prepend(QString(marks, QChar(0xFEFF)));
    // The decoder puts U+FFFD for every sequence the check refuses (a test
    // holds it to that), and most text holds none: the check only finds where
    // it is, and tells one the text itself held from one put there.
    if (result.text.contains(QChar::ReplacementCharacter))
        result.fault = FirstUtf8Fault(bytes);
    return result;
}

Decoded DecodeUtf16(QByteArrayView bytes, bool bigEndian) {
    Decoded result;
    const qsizetype units = bytes.size() / 2;
    result.text.resize(units);
    char16_t *out = reinterpret_cast<char16_t *>(result.text.data());
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0; i < units; ++i)
        out[i] = bigEndian ? char16_t(in[2 * i] << 8 | in[2 * i + 1])
                           : char16_t(in[2 * i + 1] << 8 | in[2 * i]);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t c = out[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < units && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (high || low) {
            if (!result.fault)
                result.fault = DecodeFault{2 * i, QByteArray(bytes.data() + 2 * i, 2)};
            out[i] = u'\uFFFD';
        }
    }
    if (bytes.size() % 2 != 0 && !result.fault)
        result.fault =
            DecodeFault{bytes.size() - 1, QByteArray(bytes.data() + bytes.size() - 1, 1)};
    return result;
}

Encoded EncodeUtf8(QStringView text) {
    Encoded result;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            result.badIndex = i;
            return result;
        }
    }
    result.bytes = text.toUtf8();
    return result;
}

} // namespace

std::optional<DecodeFault> FirstUtf8Fault(QByteArrayView bytes) {
    qsizetype badLength = 0;
    const qsizetype bad = FirstIllFormedUtf8(bytes, badLength);
    if (bad < 0)
        return std::nullopt;
    return DecodeFault{bad, QByteArray(bytes.data() + bad, badLength)};
}

const LegacyByteTables &LegacyBytes() {
    return Legacy().ByteTables();
}

Decoded Decode(QByteArrayView bytes, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return DecodeUtf8(bytes);
    case Encoding::Utf16LE:
        return DecodeUtf16(bytes, false);
    case Encoding::Utf16BE:
        return DecodeUtf16(bytes, true);
    case Encoding::Legacy:
        break;
    }
    return Legacy().Decode(bytes);
}

Encoded Encode(QStringView text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return EncodeUtf8(text);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break; // never written: files are written in UTF-8 or the legacy code page
    case Encoding::Legacy:
        return Legacy().Encode(text);
    }
    throw std::logic_error("UTF-16 is never written");
}

bool AsciiBytesStandAlone(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return true;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return false;
    case Encoding::Legacy:
        break;
    }
    return Legacy().AsciiStandsAlone();
}

char32_t CodePointAt(QStringView text, qsizetype index) {
    const QChar c = text[index];
    if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[index + 1]);
    return c.unicode();
}
