#pragma once

#include "fs/Paths.h"

#include <QString>

#include <system_error>

// What the folder tree asks the system of a folder it lists or enters.

// Whether the tree leaves `folder` out: a name starting with a dot on Linux;
// the hidden or the system attribute on Windows.
bool IsHiddenFolder(const TPath &folder);

// The system's own words for `ec`.
QString ErrorCodeText(const std::error_code &ec);
