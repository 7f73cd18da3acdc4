#include "fs/Files.h"

#include "text/CodePage.h"
#include "fs/ConfinedTree.h"
#include "fs/Errors.h"

#ifdef _WIN32
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#endif

QString DisplayPath(const TPath &path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    QByteArrayView rest(path.native().data(), qsizetype(path.native().size()));
    QString shown;
    for (;;) {
        const Decoded decoded = Decode(rest, Encoding::Utf8);
        if (!decoded.fault)
            return shown + decoded.text;
        const qsizetype bad = decoded.fault->byteOffset;
        shown += Decode(rest.first(bad), Encoding::Utf8).text;
        shown += QStringLiteral("\\x") + QString::number(uchar(rest[bad]), 16).toUpper();
        rest = rest.sliced(bad + 1);
    }
#endif
}

TPath PathFromText(const QString &text) {
#ifdef _WIN32
    return TPath(text.toStdWString());
#else
    return TPath(text.toUtf8().toStdString());
#endif
}

bool FileExists(const TPath &path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool DirectoryExists(const TPath &path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

QString OpenErrorMessage(const TPath &path, const QString &reason) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(DisplayPath(path), reason);
}

QString ReadErrorMessage(const TPath &path, const QString &reason) {
    return QStringLiteral("Stream read error on file \"%1\". %2").arg(DisplayPath(path), reason);
}

QString CreateErrorMessage(const TPath &path, const QString &reason) {
    return QStringLiteral("Cannot create file \"%1\". %2").arg(DisplayPath(path), reason);
}

QString WriteErrorMessage(const TPath &path, const QString &reason) {
    return QStringLiteral("Stream write error on file \"%1\". %2; the file was left unchanged")
        .arg(DisplayPath(path), reason);
}

#ifdef _WIN32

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
        throw EReadError(QStringLiteral("Stream read error on file \"%1\". %2")
                             .arg(DisplayPath(path), file.errorString()));
    return bytes;
}

struct TPreparedReplacement::State {
    TPath path;
    std::unique_ptr<QSaveFile> file;
};

TPreparedReplacement PrepareReplacement(const TPath &path, const TContentProducer &produce) {
    const QString name = QString::fromStdWString(path.native());
    const QFileInfo info(name);
    if (info.exists() && !info.isWritable())
        throw EFCreateError(CreateErrorMessage(path, QStringLiteral("Access is denied")));
    auto state = std::make_unique<TPreparedReplacement::State>();
    state->path = path;
    state->file = std::make_unique<QSaveFile>(name);
    QSaveFile &file = *state->file;
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(CreateErrorMessage(path, file.errorString()));
    produce([&](QByteArrayView bytes) {
        if (file.write(bytes.data(), bytes.size()) != bytes.size())
            throw EWriteError(WriteErrorMessage(path, file.errorString()));
    });
    if (!file.flush())
        throw EWriteError(WriteErrorMessage(path, file.errorString()));
    TPreparedReplacement prepared;
    prepared.state_ = std::move(state);
    return prepared;
}

void TPreparedReplacement::Commit() {
    if (!state_->file->commit())
        throw EWriteError(WriteErrorMessage(state_->path, state_->file->errorString()));
    state_.reset();
}

// The rename of a committed file is in the file system's own journal there.
TFolderToFlush TPreparedReplacement::Folder() const {
    return TFolderToFlush(nullptr, 0, 0);
}

void ReplaceFileSafely(const TPath &path, const TContentProducer &produce) {
    PrepareReplacement(path, produce).Commit();
}

TPreparedReplacement::TPreparedReplacement() = default;
TPreparedReplacement::TPreparedReplacement(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement &TPreparedReplacement::operator=(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement::~TPreparedReplacement() = default;

#else

// The tree's own, for a file on its own: the path was the caller's choice.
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

#endif

void ReplaceFileSafely(const TPath &path, std::initializer_list<QByteArrayView> parts) {
    ReplaceFileSafely(path, [parts](const TContentWriter &write) {
        for (const QByteArrayView bytes : parts)
            write(bytes);
    });
}
