#include "text/LegacyConverter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <stdexcept>
#include <string>

struct TLegacyConverter::System {
    UConverter *converter = nullptr;
    ~System() { ucnv_close(converter); }
};

TLegacyConverter::TLegacyConverter() : system_(std::make_unique<System>()) {
    const std::string name = "windows-" + std::to_string(kCodePage) + "-2000";
    UErrorCode status = U_ZERO_ERROR;
    system_->converter = ucnv_open(name.c_str(), &status);
    // Stop at a byte or a character without a mapping instead of putting in
    // a substitute, so that every answer is exact.
    ucnv_setToUCallBack(system_->converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    ucnv_setFromUCallBack(system_->converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status))
        throw std::runtime_error("code page " + name + " is not available");
}

TLegacyConverter::~TLegacyConverter() = default;

TLegacyConverter::Decoding TLegacyConverter::Decode(const char *bytes, int length,
                                                    char16_t &c) const {
    char16_t out[4];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(system_->converter);
    const int32_t got = ucnv_toUChars(system_->converter, out, 4, bytes, length, &err);
    if (err == U_TRUNCATED_CHAR_FOUND)
        return Decoding::CutShort;
    if (U_FAILURE(err) || got != 1)
        return Decoding::NoCharacter;
    c = out[0];
    return Decoding::OneCharacter;
}

bool TLegacyConverter::EncodesTo(char16_t c, const char *bytes, int length) const {
    char out[8];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(system_->converter);
    const int32_t got = ucnv_fromUChars(system_->converter, out, sizeof out, &c, 1, &err);
    return U_SUCCESS(err) && got == length && std::equal(out, out + got, bytes);
}
