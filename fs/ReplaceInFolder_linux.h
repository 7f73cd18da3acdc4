#pragma once

#include "fs/FolderHandle.h"
#include "fs/SafeReplacement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

// The first step of the safe replacement on Linux, for the file `name` in a
// folder held open, whichever way the caller reached that folder: the checks,
// the temporary file beside the file, the new content on the disk, the file's
// permission bits and owner carried over. `read` is the file as it was read,
// if it was: the commit then replaces that file or nothing. `path` names the
// file in every message. `modifiedNs`, when given, is the modification time
// the new content carries. Raises as TTreeFile::Prepare tells.
TPreparedReplacement PrepareInFolder(const TPath &path, std::shared_ptr<TFolderHandle> holder,
                                     const std::string &name,
                                     const std::optional<struct stat> &read,
                                     const TContentProducer &produce, ReadOnlyFiles readOnly,
                                     std::optional<std::int64_t> modifiedNs);
