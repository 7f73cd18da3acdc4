/*
 * Tells hidden folders by name alone and words system error numbers.
 */
#include "widgets/FolderEntry.h"

#include "fs/Errors.h"

bool IsHiddenFolder(const TPath &folder) {
    return folder.filename().native().starts_with('.');
}

QString ErrorCodeText(const std::error_code &ec) {
    return SystemErrorText(ec.value());
}
