#pragma once

#include <QString>
#include <filesystem>
#include <optional>

// Names of files and folders: as the system holds them and as the user reads
// them. The lowest part of the files layer; it knows nothing of opening or
// writing files.

// A file or folder name in the system's own form: bytes on Linux, UTF-16 on
// Windows. Names that are not valid text in any encoding are still reachable.
using TPath = std::filesystem::path;

// A path as the user reads it. Bytes of a Linux name that are not UTF-8 are
// shown as \xNN, and a backslash as \\, so that every name stays readable
// and distinct.
QString DisplayPath(const TPath &path);

// A path from text the user or the window gave.
TPath PathFromText(const QString &text);

// The path as Qt's file classes take it (QFileInfo, QStorageInfo).
QString QtPath(const TPath &path);

// Whether `c` separates the names of a path: "/" on Linux; "\", "/" and
// the ":" after a drive letter on Windows.
bool IsPathSeparator(TPath::value_type c);

// The path as text, exactly: none where it is no text (a Linux name whose
// bytes are not UTF-8), so that a record or a report names it by its bytes.
std::optional<QString> ExactText(const TPath &path);
