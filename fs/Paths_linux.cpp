// Names on Linux are bytes: UTF-8 as far as they are, every other byte shown
// as \xNN, and a backslash as \\, so that two names never read the same.
#include "fs/Paths.h"

#include "text/CodePage.h"

#include <QFile>

QString DisplayPath(const TPath &path) {
    QByteArrayView rest(path.native().data(), qsizetype(path.native().size()));
    QString shown;
    for (;;) {
        const auto text = [](QString decoded) {
            return decoded.replace(u'\\', QStringLiteral("\\\\"));
        };
        const Decoded decoded = Decode(rest, Encoding::Utf8);
        if (!decoded.fault)
            return shown + text(decoded.text);
        const qsizetype bad = decoded.fault->byteOffset;
        shown += text(Decode(rest.first(bad), Encoding::Utf8).text);
        shown += QStringLiteral("\\x") + QString::number(uchar(rest[bad]), 16).toUpper();
        rest = rest.sliced(bad + 1);
    }
}

TPath PathFromText(const QString &text) {
    return TPath(text.toUtf8().toStdString());
}

QString QtPath(const TPath &path) {
    return QFile::decodeName(path.c_str());
}

bool IsPathSeparator(TPath::value_type c) {
    return c == '/';
}

std::optional<QString> ExactText(const TPath &path) {
    const QByteArray bytes = QByteArray::fromStdString(path.native());
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}
