// The sentences of the errors of files; the same on every system, since they
// name the file through DisplayPath.
#include "fs/Paths.h"

#include <QCoreApplication>

QString OpenErrorMessage(const TPath &path, const QString &reason) {
    return QCoreApplication::translate("Paths", "Cannot open file \"%1\". %2")
        .arg(DisplayPath(path), reason);
}

QString ReadErrorMessage(const TPath &path, const QString &reason) {
    return QCoreApplication::translate("Paths", "Stream read error on file \"%1\". %2")
        .arg(DisplayPath(path), reason);
}

QString CreateErrorMessage(const TPath &path, const QString &reason) {
    return QCoreApplication::translate("Paths", "Cannot create file \"%1\". %2")
        .arg(DisplayPath(path), reason);
}

QString ListErrorMessage(const TPath &path, const QString &reason) {
    return QCoreApplication::translate("Paths", "Cannot list folder \"%1\". %2; it was passed over")
        .arg(DisplayPath(path), reason);
}

QString WriteErrorMessage(const TPath &path, const QString &reason) {
    return QCoreApplication::translate(
               "Paths", "Stream write error on file \"%1\". %2; the file was left unchanged")
        .arg(DisplayPath(path), reason);
}
