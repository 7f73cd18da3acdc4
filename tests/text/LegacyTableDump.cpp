// Prints every mapping of the legacy code page that the system's conversion
// gives, one line each, so that the Linux conversion (ICU) and the Windows
// one (the system's tables, run under Wine) can be held against each other
// line by line:
//
//   XX U+HHHH            a byte that is a character, and that character's code is XX
//   XXYY U+HHHH          the same of a pair
//   XX U+HHHH one-way    a byte read as the character, which is written otherwise
//   XX cut-short         the first byte of a pair
//
// Bytes and pairs that are no character are left out.

#include "text/LegacyConverter.h"

#include <cstdio>

namespace {

void Print(const TLegacyConverter &converter, const char *bytes, int length) {
    char16_t c = 0;
    switch (converter.Decode(bytes, length, c)) {
    case TLegacyConverter::Decoding::NoCharacter:
        return;
    case TLegacyConverter::Decoding::CutShort:
        if (length != 1)
            return;
        std::printf("%02X cut-short\n", unsigned(static_cast<unsigned char>(bytes[0])));
        for (int second = 0; second < 256; ++second) {
            const char pair[2] = {bytes[0], char(second)};
            Print(converter, pair, 2);
        }
        return;
    case TLegacyConverter::Decoding::OneCharacter:
        for (int i = 0; i < length; ++i)
            std::printf("%02X", unsigned(static_cast<unsigned char>(bytes[i])));
        std::printf(" U+%04X%s\n", unsigned(c),
                    converter.EncodesTo(c, bytes, length) ? "" : " one-way");
        return;
    }
}

} // namespace

int main() {
    const TLegacyConverter converter;
    for (int first = 0; first < 256; ++first) {
        const char one[1] = {char(first)};
        Print(converter, one, 1);
    }
    return 0;
}
