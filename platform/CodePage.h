#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The encodings files are read in and written in. Legacy is the system's ANSI
// code page (code page 936 where the system has none).
enum class Encoding { Utf8, Utf16LE, Utf16BE, Legacy };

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

// What the user reads for an encoding: "UTF-8", "code page 936", ...
QString EncodingName(Encoding encoding);

// The full code point at `index` of `text` (a surrogate pair counts as one).
char32_t CodePointAt(QStringView text, qsizetype index);
