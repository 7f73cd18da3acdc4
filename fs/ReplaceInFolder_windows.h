#pragma once

#include "fs/FileStamp.h"
#include "fs/FolderHandle.h"
#include "fs/OpenedFile.h"
#include "fs/SafeReplacement.h"

#include <cstdint>
#include <optional>
#include <string>

// The first step of the safe replacement on Windows, for the file `name` in a
// folder held open, whichever way the caller reached that folder: the checks,
// the temporary file beside the file, the new content on the disk, the
// file's attributes and security descriptor carried over. `read` is the file
// as it was read, if it was: the commit then replaces that file or nothing.
// `path` names the file in every message. `heldOpen` is that file as the run
// holds it open, if it does: where the system renames nothing over a file
// held open, the commit lets it go first. `modifiedNs`, when given, is the
// modification time the new content carries. Raises as TTreeFile::Prepare
// tells.
TPreparedReplacement PrepareInFolder(const TPath &path, std::shared_ptr<TFolderHandle> holder,
                                     const std::wstring &name,
                                     const std::optional<TFileStamp> &read,
                                     std::shared_ptr<const TOpenedFile> heldOpen,
                                     const TContentProducer &produce, ReadOnlyFiles readOnly,
                                     std::optional<std::int64_t> modifiedNs);

// The stamp of an open file: its volume and index, size, times and whether
// it carries the read-only attribute. False with GetLastError() set.
bool StampOfHandle(void *handle, TFileStamp &stamp);
