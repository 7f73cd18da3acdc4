#include "text/LegacyConverter.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <windows.h>

struct TLegacyConverter::System {};

TLegacyConverter::TLegacyConverter() : system_(std::make_unique<System>()) {
    if (!IsValidCodePage(kCodePage))
        throw std::runtime_error("code page " + std::to_string(kCodePage) +
                                 " is not installed on this system");
}

TLegacyConverter::~TLegacyConverter() = default;

TLegacyConverter::Decoding TLegacyConverter::Decode(const char *bytes, int length,
                                                    char16_t &c) const {
    // A lead byte alone is a character cut short: the system only says that
    // it cannot convert it.
    if (length == 1 && IsDBCSLeadByteEx(kCodePage, BYTE(bytes[0])))
        return Decoding::CutShort;
    wchar_t out[4];
    if (MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, length, out, 4) != 1)
        return Decoding::NoCharacter;
    c = char16_t(out[0]);
    return Decoding::OneCharacter;
}

bool TLegacyConverter::EncodesTo(char16_t c, const char *bytes, int length) const {
    const wchar_t in = wchar_t(c);
    char out[8];
    BOOL usedDefault = FALSE;
    // No best fit: a character the code page only approximates has no code.
    const int got = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &in, 1, out,
                                        int(sizeof out), nullptr, &usedDefault);
    return !usedDefault && got == length && std::equal(out, out + got, bytes);
}
