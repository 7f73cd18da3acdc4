// What a file by its path does the same on every system.
#include "fs/Files.h"

bool DirectoryExists(const TPath &path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

void ReplaceFileSafely(const TPath &path, const TContentProducer &produce) {
    PrepareReplacement(path, produce).Commit();
}

void ReplaceFileSafely(const TPath &path, std::initializer_list<QByteArrayView> parts) {
    ReplaceFileSafely(path, ContentOf(parts));
}
