#include "fs/Errors.h"

#include <cstring>

QString ErrorName(int errorNumber) {
    const char *name = errorNumber != 0 ? ::strerrorname_np(errorNumber) : nullptr;
    return name ? QString::fromLatin1(name) : QString();
}
