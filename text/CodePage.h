#pragma once

// Errors in the text layer: bytes that are no character, and characters a
// code page has no bytes for, are no exception but part of the answer
// (Decoded::fault, Encoded::badIndex, with the offset), and the caller
// decides. Only a system without the legacy code page raises, once, a
// std::runtime_error at the first conversion. Nothing here makes a
// sentence for the user.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The encodings files are read in and written in. Legacy is code page 936
// as Windows defines it (TLegacyConverter), on every system.
enum class Encoding { Utf8, Utf16LE, Utf16BE, Legacy };

// The UTF-8 signature, which a file may begin with.
inline constexpr QByteArrayView kUtf8Signature("\xEF\xBB\xBF", 3);

// The first place where bytes were no character of their encoding.
struct DecodeFault {
    qsizetype byteOffset = 0; // from the start of the bytes handed to Decode
    QByteArray bytes;         // the offending bytes, at most a few
};

// Text decoded from bytes. When `fault` is set the text is not exact: the bad
// bytes stand as U+FFFD and the text must never be written anywhere.
struct Decoded {
    QString text;
    std::optional<DecodeFault> fault;
};

// Bytes encoded from text. When `badIndex` is set, the character starting at
// that index of the text has no code in the encoding and `bytes` is empty.
struct Encoded {
    QByteArray bytes;
    std::optional<qsizetype> badIndex;
};

// The first ill-formed sequence of `bytes` as UTF-8 (an overlong form, a
// surrogate, a code point past U+10FFFF or a sequence cut short), exactly as
// Decode reports it; none when the bytes are well-formed UTF-8.
std::optional<DecodeFault> FirstUtf8Fault(QByteArrayView bytes);

// The UTF-8 sequence at `bytes[at]`, the bytes ending at `end`: its code point
// and its length; or, when it is ill-formed, length 0 and how many of its
// bytes are bad (those read up to and with the first byte that does not fit).
// The one statement of what well-formed UTF-8 is.
struct Utf8Sequence {
    char32_t code = 0;
    qsizetype length = 0;
    qsizetype badLength = 0;
};
inline Utf8Sequence Utf8SequenceAt(const unsigned char *bytes, qsizetype at, qsizetype end) {
    const unsigned char b = bytes[at];
    if (b < 0x80)
        return {b, 1, 0};
    int need;
    char32_t code;
    unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        code = b & 0x0F;
        lo = b == 0xE0 ? 0xA0 : lo; // no overlong form
        hi = b == 0xED ? 0x9F : hi; // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        code = b & 0x07;
        lo = b == 0xF0 ? 0x90 : lo; // no overlong form
        hi = b == 0xF4 ? 0x8F : hi; // nothing past U+10FFFF
    } else {
        return {0, 0, 1};
    }
    for (qsizetype k = 1; k <= need; ++k) {
        if (at + k >= end)
            return {0, 0, k};
        if (bytes[at + k] < lo || bytes[at + k] > hi)
            return {0, 0, k + 1};
        code = code << 6 | (bytes[at + k] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {code, need + 1, 0};
}

// Every conversion from bytes to text goes through here. It never skips,
// substitutes silently or holds bytes back: whatever is not an exact character
// is reported.
Decoded Decode(QByteArrayView bytes, Encoding encoding);

// Every conversion from text to bytes goes through here. Only characters that
// decode back to themselves are written; anything else is refused.
Encoded Encode(QStringView text, Encoding encoding);

// True when an ASCII character of a text in `encoding` is always the byte of
// the same value, and the bytes CR and LF are never part of another
// character: then lines and ASCII words can be found in the bytes without
// decoding them. UTF-8 and the code pages of the legacy kind are such; UTF-16
// is not.
bool AsciiBytesStandAlone(Encoding encoding);

// The full code point at `index` of `text` (a surrogate pair counts as one).
char32_t CodePointAt(QStringView text, qsizetype index);

// The legacy code page as tables that go from bytes to bytes without text in
// between, for converting files too big to hold as text. They are made from
// the very mappings Decode and Encode use, so they agree with them exactly.
struct LegacyByteTables {
    // UTF-8 of at most three bytes, packed: the bytes in order from the
    // lowest byte of the value up, their count in the highest; 0 is none.
    using PackedUtf8 = std::uint32_t;
    static int Utf8Length(PackedUtf8 packed) { return int(packed >> 24); }

    // True for the first byte of a two-byte character; such a byte is no
    // character alone.
    std::array<bool, 256> lead{};
    // The UTF-8 of each byte that is a character alone.
    std::array<PackedUtf8, 256> utf8OfByte{};
    // The UTF-8 of each lead and trail pair, at lead << 8 | trail.
    std::vector<PackedUtf8> utf8OfPair;
    // The code of each UTF-16 code unit: 0x10000 | byte, or 0x20000 | lead <<
    // 8 | trail; 0 where the character has none. A unit above U+FFFF has none.
    std::vector<std::uint32_t> codeOf;
    // True for a byte that is a character alone wherever it stands: no lead,
    // never a trail. Cutting the bytes just behind it splits no character
    // and no fault.
    std::array<bool, 256> alwaysAlone{};
};
const LegacyByteTables &LegacyBytes();
