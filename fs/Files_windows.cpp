// A file by its path on Windows, through Qt's files.
#include "fs/Files.h"

#include "fs/Errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

// True when a file (not a folder) exists at `path`; links are followed.
bool FileExists(const TPath &path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace

std::optional<TFileStamp> StampOf(const TPath &path) {
    const QFileInfo info(QString::fromStdWString(path.native()));
    if (!info.isFile())
        return std::nullopt;
    TFileStamp stamp;
    stamp.size = std::uintmax_t(info.size());
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.changedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    return stamp;
}

QByteArray ReadWholeFile(const TPath &path, bool *noFile, TFileStamp *stamp) {
    if (noFile && (*noFile = !FileExists(path)))
        return {};
    if (stamp)
        *stamp = StampOf(path).value_or(TFileStamp{});
    QFile file(QString::fromStdWString(path.native()));
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(OpenErrorMessage(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EReadError(ReadErrorMessage(path, file.errorString()));
    return bytes;
}
