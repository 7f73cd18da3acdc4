// What an opened file is on every system: a descriptor (on Windows the C
// runtime's number for the handle) owned with the file.
#include "fs/OpenedFile.h"

#include "fs/Descriptor.h"

struct TOpenedFile::Handle {
    TDescriptor fd;
};

TOpenedFile::TOpenedFile(TPath path, std::unique_ptr<Handle> handle, const TFileStamp &stamp)
    : path_(std::move(path)), handle_(std::move(handle)), stamp_(stamp) {}

std::shared_ptr<const TOpenedFile> TOpenedFile::Adopt(TPath path, std::intptr_t native,
                                                      const TFileStamp &stamp) {
    auto handle = std::make_unique<Handle>();
    handle->fd.Reset(int(native));
    return std::shared_ptr<const TOpenedFile>(
        new TOpenedFile(std::move(path), std::move(handle), stamp));
}

TOpenedFile::~TOpenedFile() = default;

std::intptr_t TOpenedFile::Native() const {
    return handle_->fd.Get();
}

void TOpenedFile::LetGo() const {
    handle_->fd.Reset();
}
