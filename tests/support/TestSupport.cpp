#include "support/TestSupport.h"

#include <fstream>
#include <sys/stat.h>

TempFolder::TempFolder() : path_(dir_.path().toStdString()) {
    EXPECT_TRUE(dir_.isValid());
}

// Removed by path bytes: names that are no UTF-8 are beyond QTemporaryDir.
TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TPath TempFolder::Write(const std::string &relative, QByteArrayView bytes) const {
    const TPath file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), bytes.size());
    EXPECT_TRUE(out.good()) << file;
    return file;
}

TPath TempFolder::MakeFolder(const std::string &relative) const {
    const TPath folder = path_ / relative;
    std::filesystem::create_directories(folder);
    return folder;
}

QByteArray Bytes(const TPath &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return QByteArray::fromStdString(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

long long ModifiedNs(const TPath &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

QByteArray Utf16(std::u16string_view text, bool bigEndian) {
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const char16_t unit : text) {
        const char high = char(unit >> 8), low = char(unit & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}
