// The safe replacement on Windows is QSaveFile's: its temporary file beside
// the file, renamed over it at the commit, and removed by QSaveFile itself
// when the replacement is dropped.
#include "fs/Errors.h"
#include "fs/Files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

struct TPreparedReplacement::State {
    TPath path;
    std::unique_ptr<QSaveFile> file;
};

TPreparedReplacement PrepareReplacement(const TPath &path, const TContentProducer &produce) {
    const QString name = QString::fromStdWString(path.native());
    const QFileInfo info(name);
    if (info.exists() && !info.isWritable())
        throw EFCreateError(CreateErrorMessage(
            path, QCoreApplication::translate("SafeReplacement", "Access is denied")));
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
    return TPreparedReplacement(std::move(state));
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

void TFolderToFlush::Flush() const {}

TPreparedReplacement::TPreparedReplacement(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
TPreparedReplacement::TPreparedReplacement(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement &TPreparedReplacement::operator=(TPreparedReplacement &&) noexcept = default;
TPreparedReplacement::~TPreparedReplacement() = default;
