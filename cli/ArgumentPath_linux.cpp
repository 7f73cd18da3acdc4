#include "cli/ArgumentPath.h"

#include <QCoreApplication>

#include <optional>

TPath ArgumentPath(const QString &argument, const TSystemArguments &system) {
    if (argument.contains(QChar::ReplacementCharacter)) {
        std::optional<QByteArray> bytes;
        for (const QByteArray &given : system) {
            if (QString::fromLocal8Bit(given) != argument)
                continue;
            if (bytes && *bytes != given)
                throw TUsageError{QCoreApplication::translate(
                                      "JobCommand", "several arguments read as \"%1\": give "
                                                    "such folders one at a time")
                                      .arg(argument)};
            bytes = given;
        }
        if (bytes)
            return TPath(bytes->toStdString());
    }
    return PathFromText(argument);
}
