// Names on Linux are bytes: UTF-8 as far as they are, every other byte shown
// as \xNN so that two names never read the same.
#include "fs/Paths.h"

#include "text/CodePage.h"

QString DisplayPath(const TPath &path) {
    QByteArrayView rest(path.native().data(), qsizetype(path.native().size()));
    QString shown;
    for (;;) {
        const Decoded decoded = Decode(rest, Encoding::Utf8);
        if (!decoded.fault)
            return shown + decoded.text;
        const qsizetype bad = decoded.fault->byteOffset;
        shown += Decode(rest.first(bad), Encoding::Utf8).text;
        shown += QStringLiteral("\\x") + QString::number(uchar(rest[bad]), 16).toUpper();
        rest = rest.sliced(bad + 1);
    }
}

TPath PathFromText(const QString &text) {
    return TPath(text.toUtf8().toStdString());
}
