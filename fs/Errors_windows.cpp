// The error numbers' names on Windows, whose C runtime has no table of them:
// those the files layer makes of the system's errors (NativeHandle_windows.h), and
// the few the shared code raises itself.
#include "fs/Errors.h"

#include <cerrno>

QString ErrorName(int errorNumber) {
    switch (errorNumber) {
    case EPERM:
        return QStringLiteral("EPERM");
    case ENOENT:
        return QStringLiteral("ENOENT");
    case EIO:
        return QStringLiteral("EIO");
    case ENOMEM:
        return QStringLiteral("ENOMEM");
    case EACCES:
        return QStringLiteral("EACCES");
    case EEXIST:
        return QStringLiteral("EEXIST");
    case EXDEV:
        return QStringLiteral("EXDEV");
    case ENOTDIR:
        return QStringLiteral("ENOTDIR");
    case EISDIR:
        return QStringLiteral("EISDIR");
    case EINVAL:
        return QStringLiteral("EINVAL");
    case EMFILE:
        return QStringLiteral("EMFILE");
    case ENOSPC:
        return QStringLiteral("ENOSPC");
    case ENAMETOOLONG:
        return QStringLiteral("ENAMETOOLONG");
    case ENOTEMPTY:
        return QStringLiteral("ENOTEMPTY");
    case ELOOP:
        return QStringLiteral("ELOOP");
    case EOPNOTSUPP:
        return QStringLiteral("EOPNOTSUPP");
    case EWOULDBLOCK:
        return QStringLiteral("EWOULDBLOCK");
    default:
        return errorNumber != 0 ? QStringLiteral("E%1").arg(errorNumber) : QString();
    }
}
