/*
 * Turns two environment variables into the undo journal's limits and pairs them with its folder.
 * Both go through one parser with a flag: with units it takes a K, M, G or T suffix and allows 0,
 * without them it takes a plain number from 1 up. A value it refuses throws before the settings
 * are put together, so a caller gets them whole or not at all.
 */
#include "settings/JournalEnvironment.h"

#include "fs/Errors.h"

#include <QCoreApplication>

#include <limits>

namespace {

qint64 LimitFromEnvironment(const char *name, qint64 fallback, bool withUnits) {
    const QString value = qEnvironmentVariable(name).trimmed();
    // Blank counts as unset, and the check also keeps value.back() below off an empty string.
    if (value.isEmpty())
        return fallback;
    QString digits = value;
    qint64 unit = 1;
    if (withUnits) {
        const qsizetype letter = QStringLiteral("KMGT").indexOf(value.back().toUpper());
        if (letter >= 0) {
            digits.chop(1);
            // K is at index 0, so it shifts by 10 bits and T by 40: "512m" gives 512 * 2^20 =
            // 536870912. A lone "M" leaves no digits and is refused below.
            unit = qint64(1) << (10 * (letter + 1));
        }
    }
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok);
    const qint64 least = withUnits ? 0 : 1;
    // Dividing the maximum tests for overflow before the multiplication can happen: 8388607T still
    // fits into 64 bits, 8388608T is refused.
    if (!ok || number < least || number > std::numeric_limits<qint64>::max() / unit)
        throw EPlatformError(
            TError{.kind = withUnits ? TErrorKind::BadByteCount : TErrorKind::BadRunCount,
                   .name = QString::fromLatin1(name),
                   .otherName = value});
    return number * unit;
}

} // namespace

TKeepLimits KeepLimitsFromEnvironment() {
    const TKeepLimits defaults;
    return {LimitFromEnvironment("TARSK_KEEP_RUNS", defaults.runs, false),
            LimitFromEnvironment("TARSK_KEEP_BYTES", defaults.bytes, true)};
}

TJournalSettings JournalSettingsFromEnvironment() {
    return {JournalFolderFromEnvironment(), KeepLimitsFromEnvironment()};
}
