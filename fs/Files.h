#pragma once

#include "fs/FileStamp.h"
#include "fs/Paths.h"
#include "fs/SafeReplacement.h"

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

// A file by its path alone, not as part of a picked folder: read whole,
// stamped, or replaced safely. The path is the caller's choice, so links on
// the way and at the end are followed wherever they lead. On Linux these go
// through the confined tree's own file (TTreeFile::AtPath).

// True when a folder exists at `path`; links are followed.
bool DirectoryExists(const TPath &path);

// The whole content of a file. Raises EFOpenError ("Cannot open file ...")
// when it cannot be opened, EReadError when reading fails part-way. Given
// `noFile`, a path where there is no file (or a folder) sets it and gives no
// bytes instead of the open error: one open instead of a test and an open,
// for a walk that asks this of every page. Given `stamp`, it is set to the
// stamp of the file that was read.
QByteArray ReadWholeFile(const TPath &path, bool *noFile = nullptr, TFileStamp *stamp = nullptr);

// Replaces the content of the file at `path` with `parts`, one after the other, or leaves it
// exactly as it was. The bytes go to a temporary file in the same folder, reach the disk and are
// then renamed over the file, which keeps its permission bits and, where the process may set them,
// its owner and group. A link to a file stays a link and its target is replaced. A file nobody may
// write (no write bit at all, or none that applies to this user) is refused with EFCreateError; a
// failure while writing raises EWriteError. No temporary file is left.
void ReplaceFileSafely(const TPath &path, std::initializer_list<QByteArrayView> parts);

// The same replacement, with the content produced while it is written.
void ReplaceFileSafely(const TPath &path, const TContentProducer &produce);

// The stamp of the file at `path` now (links followed), or nullopt where
// there is no regular file.
std::optional<TFileStamp> StampOf(const TPath &path);

// The replacement's first step (see TPreparedReplacement).
TPreparedReplacement PrepareReplacement(const TPath &path, const TContentProducer &produce);
