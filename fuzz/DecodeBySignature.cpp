// Reading a file by its signature: the encoding is the one its first bytes
// name, and a text that is called exact gives back the very bytes it was
// decoded from.

#include "FuzzSupport.h"

namespace {

struct Signature {
    QByteArrayView bytes;
    Encoding encoding;
};

// The order of the three makes no difference, as none is the start of another. Without a match the
// signature has no bytes, so the offset expected is 0 and the body is the whole input.
Signature SignatureOf(QByteArrayView bytes) {
    for (const Signature s :
         {Signature{"\xEF\xBB\xBF", Encoding::Utf8}, Signature{"\xFF\xFE", Encoding::Utf16LE},
          Signature{"\xFE\xFF", Encoding::Utf16BE}})
        if (bytes.startsWith(s.bytes))
            return s;
    return {{}, Encoding::Legacy};
}

// The UTF-16 code units of `bytes`, two bytes each.
QString Utf16Units(QByteArrayView bytes, bool bigEndian) {
    QString units;
    // Stops before an odd last byte. The bytes 41 00 give 0x0041 with the low byte first and
    // 0x4100 with the high byte first.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const uchar first = uchar(bytes[i]), second = uchar(bytes[i + 1]);
        units += QChar(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
    return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    WriteScratch(bytes);
    const FileText file = ReadFileBySignature(ScratchFile());
    const Signature signature = SignatureOf(bytes);
    Check(file.encoding == signature.encoding, "the signature chooses the encoding");
    Check(file.bodyOffset == signature.bytes.size(), "the signature is skipped");
    const QByteArrayView body = bytes.sliced(signature.bytes.size());
    const bool utf16 = file.encoding == Encoding::Utf16LE || file.encoding == Encoding::Utf16BE;
    // UTF-16 is left out because its plain ASCII characters hold a zero byte each.
    Check(file.holdsNul == (!utf16 && body.contains('\0')), "a NUL byte outside UTF-16 is found");
    Check(DecodeFileBytes(ReadBytesBySignature(ScratchFile())).text == file.text,
          "reading the bytes first gives the same text");

    // The read gives this case as empty text without a fault, so the fault is found by decoding
    // the body here. The return is needed: empty text would not encode back to the ill-formed
    // body.
    if (file.encoding == Encoding::Utf8 && Decode(body, Encoding::Utf8).fault) {
        Check(file.text.isEmpty() && !file.fault, "ill-formed UTF-8 behind a signature is no text");
        return 0;
    }
    if (file.fault) {
        Check(file.fault->byteOffset >= 0 && file.fault->byteOffset < body.size(),
              "the fault lies inside the bytes");
        Check(body.sliced(file.fault->byteOffset).startsWith(file.fault->bytes),
              "the fault names the bytes found there");
        return 0;
    }
    // UTF-16 is compared with units joined by hand and leaves here, so the round trip through
    // Encode below is for UTF-8 and the legacy code page.
    if (utf16) {
        Check(body.size() % 2 == 0, "an odd last byte is a fault");
        Check(file.text == Utf16Units(body, file.encoding == Encoding::Utf16BE),
              "exact UTF-16 is its code units");
        return 0;
    }
    const Encoded again = Encode(file.text, file.encoding);
    Check(!again.badIndex && again.bytes == body, "an exact text encodes to its own bytes");
    return 0;
}
