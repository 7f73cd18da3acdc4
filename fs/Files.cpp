// A file by its path is the confined tree's file on its own: the same reads,
// stamps and replacement as in a walk, without the confinement, since the
// path was the caller's choice.
#include "fs/Files.h"

#include "fs/ConfinedTree.h"

bool DirectoryExists(const TPath &path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::optional<TFileStamp> StampOf(const TPath &path) {
    return TTreeFile::AtPath(path).Stamp();
}

QByteArray ReadWholeFile(const TPath &path, bool *noFile, TFileStamp *stamp) {
    return TTreeFile::AtPath(path).Read(noFile, stamp);
}

TPreparedReplacement PrepareReplacement(const TPath &path, const TContentProducer &produce) {
    return TTreeFile::AtPath(path).Prepare(produce);
}

void ReplaceFileSafely(const TPath &path, const TContentProducer &produce) {
    PrepareReplacement(path, produce).Commit();
}

void ReplaceFileSafely(const TPath &path, std::initializer_list<QByteArrayView> parts) {
    ReplaceFileSafely(path, ContentOf(parts));
}
