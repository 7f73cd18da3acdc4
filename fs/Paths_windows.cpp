// Names on Windows are UTF-16 already: shown and taken as they are.
#include "fs/Paths.h"

QString DisplayPath(const TPath &path) {
    return QString::fromStdWString(path.native());
}

TPath PathFromText(const QString &text) {
    return TPath(text.toStdWString());
}

QString QtPath(const TPath &path) {
    return QString::fromStdWString(path.native());
}

bool IsPathSeparator(TPath::value_type c) {
    return c == L'\\' || c == L'/' || c == L':';
}

std::optional<QString> ExactText(const TPath &path) {
    return QString::fromStdWString(path.native());
}
