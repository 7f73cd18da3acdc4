/*
 * Reads folder attributes and words error codes.
 */
#include "widgets/FolderEntry.h"

#include <windows.h>

bool IsHiddenFolder(const TPath &folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // The failure value has all bits set, so unchecked it would pass as hidden.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

QString ErrorCodeText(const std::error_code &ec) {
    return QString::fromLocal8Bit(ec.message()).trimmed();
}
