// What a run's folder does the same on every system.
#include "journal/RunFolder.h"

#include "journal/Records.h"
#include "journal/StateFolder.h"

#include <cerrno>

QString TRunName::Text(const TPath &journal) const {
    if (sequence == 10000)
        JournalCreateFailure(journal, EEXIST);
    return stamp + QStringLiteral("%1").arg(sequence, 4, 10, QChar(u'0'));
}

TRunName FirstRunName(const TPath &journal, const QDateTime &began) {
    TRunName name{began.toString(QStringLiteral("yyyyMMdd-HHmmss-"))};
    for (const QString &run : RunNames(journal))
        if (run.startsWith(name.stamp)) {
            name.sequence = run.sliced(name.stamp.size()).toInt() + 1;
            break;
        }
    return name;
}

int TRunFolder::AppendRecord(QByteArrayView line) {
    if (WriteAll(records_.Get(), line)) {
        recordBytes_ += line.size();
        return 0;
    }
    const int error = errno;
    if (!CutRecordsBack())
        broken_ = true;
    return error;
}
