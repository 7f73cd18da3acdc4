// LoadUTFFile: a file without the signature gives no text; with it, the body
// is decoded as UTF-8, and only well-formed UTF-8 is called exact.

#include "FuzzSupport.h"
#include "Unit1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    WriteScratch(bytes);
    const bool signed_ = bytes.startsWith("\xEF\xBB\xBF");
    for (const bool readHeader : {true, false}) {
        const FileText file = LoadUTFFile(ScratchFile(), readHeader);
        if (readHeader && !signed_) {
            Check(file.text.isEmpty() && !file.fault, "no signature, no text");
            continue;
        }
        const QByteArrayView body = readHeader ? bytes.sliced(3) : bytes;
        const Decoded decoded = Decode(body, Encoding::Utf8);
        Check(file.text == decoded.text, "the body is decoded as UTF-8");
        Check(file.fault.has_value() == decoded.fault.has_value(), "a fault is kept");
        Check(file.fault.has_value() == !body.toByteArray().isValidUtf8(),
              "only well-formed UTF-8 is exact");
        if (!file.fault) {
            const Encoded again = Encode(file.text, Encoding::Utf8);
            Check(!again.badIndex && again.bytes == body, "exact UTF-8 encodes to its own bytes");
        }
    }
    return 0;
}
