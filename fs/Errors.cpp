#include "fs/Errors.h"

#include <cstring>

EPlatformError::EPlatformError(const QString &message)
    : std::runtime_error(message.toStdString()), message_(message) {}

QString SystemErrorText(int errorNumber) {
    QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}
