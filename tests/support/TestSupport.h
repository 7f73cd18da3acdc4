#pragma once

#include "fs/Files.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <initializer_list>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// A fresh folder for one test, removed afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const TPath &Path() const { return path_; }
    // Writes `bytes` to `relative` (creating folders on the way) and returns its path.
    TPath Write(const std::string &relative, QByteArrayView bytes) const;
    TPath MakeFolder(const std::string &relative) const;

private:
    QTemporaryDir dir_;
    TPath path_;
};

// The whole content of a file, or a failed expectation.
QByteArray Bytes(const TPath &path);

// The UTF-8 signature, to stand in front of a string literal: BOM "page".
#define BOM "\xEF\xBB\xBF"

// Bytes from a string literal that may hold NUL bytes.
template <std::size_t N> QByteArray Raw(const char (&s)[N]) {
    return QByteArray(s, N - 1);
}

// `text` in UTF-16 behind its signature.
QByteArray Utf16(std::u16string_view text, bool bigEndian);

// File name extensions, or names, in the system's own form, from literals.
std::vector<TPath::string_type> NativeNames(std::initializer_list<const char *> names);

// Takes every write permission from the file: its write bits on Linux, the
// read-only attribute on Windows.
void MakeReadOnly(const TPath &path);

// Modification time in nanoseconds, to prove a file was not touched.
long long ModifiedNs(const TPath &path);
