#include "support/TestSupport.h"

#include <chrono>
#include <fstream>

// In the system's own form, as the program names what it finds there.
TempFolder::TempFolder() : path_(PathFromText(dir_.path()).make_preferred()) {
    EXPECT_TRUE(dir_.isValid());
}

// Removed by path bytes: names that are no UTF-8 are beyond QTemporaryDir.
TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TPath TempFolder::Write(const std::string &relative, QByteArrayView bytes) const {
    const TPath file = (path_ / relative).make_preferred();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), bytes.size());
    EXPECT_TRUE(out.good()) << file;
    return file;
}

TPath TempFolder::MakeFolder(const std::string &relative) const {
    const TPath folder = (path_ / relative).make_preferred();
    std::filesystem::create_directories(folder);
    return folder;
}

QByteArray Bytes(const TPath &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return QByteArray::fromStdString(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

std::vector<TPath::string_type> NativeNames(std::initializer_list<const char *> names) {
    std::vector<TPath::string_type> native;
    for (const char *name : names)
        native.push_back(TPath(name).native());
    return native;
}

void MakeReadOnly(const TPath &path) {
    std::error_code ec;
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove, ec);
    ASSERT_FALSE(ec) << path << ": " << ec.message();
}

long long ModifiedNs(const TPath &path) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(path, ec);
    EXPECT_FALSE(ec) << path;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

QByteArray Utf16(std::u16string_view text, bool bigEndian) {
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const char16_t unit : text) {
        const char high = char(unit >> 8), low = char(unit & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}
