#pragma once

#include <memory>

// The system's own conversion of the legacy code page, code page 936 as
// Windows defines it, asked one character at a time: the lookup tables that
// decode and encode the legacy code page are built from it once. On Linux it
// is ICU's "windows-936-2000" (0x80 is the euro sign, 0xFF is U+F8F5, the
// user-defined pairs are private-use characters); on Windows, the system's
// own tables. Nothing here needs Qt, so that the two can be held against
// each other by a small program on each system.
class TLegacyConverter {
public:
    // Raises std::runtime_error naming the code page when the system has no
    // conversion for it.
    TLegacyConverter();
    ~TLegacyConverter();
    TLegacyConverter(const TLegacyConverter &) = delete;
    TLegacyConverter &operator=(const TLegacyConverter &) = delete;

    // The code page's number.
    static constexpr int kCodePage = 936;

    // What one or two bytes are.
    enum class Decoding {
        OneCharacter, // exactly one character, in `c`
        CutShort,     // the first byte of a pair, alone
        NoCharacter,
    };
    Decoding Decode(const char *bytes, int length, char16_t &c) const;

    // Whether `c` is written as exactly `bytes`, by the code page's own
    // mapping and not by a fallback or a default character.
    bool EncodesTo(char16_t c, const char *bytes, int length) const;

private:
    struct System;
    std::unique_ptr<System> system_;
};
