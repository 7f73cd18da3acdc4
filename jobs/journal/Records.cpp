#include "jobs/journal/Records.h"

#include "fs/Errors.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace fs = std::filesystem;

namespace {

QString Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> TimeIn(const QJsonObject &object, const QString &key) {
    if (!object.contains(key))
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(object[key].toString(), Qt::ISODateWithMs);
    return time.isValid() ? std::optional(time) : std::nullopt;
}

void PutPath(QJsonObject &object, const QString &key, const TPath &path) {
    if (const std::optional<QString> text = ExactText(path))
        object[key] = *text;
    else
        object[key + QStringLiteral("Base64")] =
            QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(path.c_str()),
                                           qsizetype(path.native().size() *
                                                     sizeof(TPath::value_type)))
                                    .toBase64());
}

TPath PathIn(const QJsonObject &object, const QString &key) {
    const QString base64 = key + QStringLiteral("Base64");
    if (object.contains(base64)) {
        const QByteArray bytes = QByteArray::fromBase64(object[base64].toString().toLatin1());
        return TPath(TPath::string_type(reinterpret_cast<const TPath::value_type *>(bytes.data()),
                                        std::size_t(bytes.size()) / sizeof(TPath::value_type)));
    }
    return PathFromText(object[key].toString());
}

QString WayName(TKeepWay way) {
    switch (way) {
    case TKeepWay::Clone:
        return QStringLiteral("clone");
    case TKeepWay::Link:
        return QStringLiteral("link");
    case TKeepWay::Copy:
        break;
    }
    return QStringLiteral("copy");
}

std::optional<TKeepWay> WayNamed(const QString &name) {
    for (const TKeepWay way : {TKeepWay::Clone, TKeepWay::Link, TKeepWay::Copy})
        if (WayName(way) == name)
            return way;
    return std::nullopt;
}

bool IsRunName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{8}-\\d{6}-\\d{4}$"));
    return pattern.match(name).hasMatch();
}

QByteArray Compact(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> ReadJsonObject(const TPath &file) {
    bool noFile = false;
    try {
        const QByteArray bytes = ReadWholeFile(file, &noFile);
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!noFile && document.isObject())
            return document.object();
    } catch (const EPlatformError &) {
    }
    return std::nullopt;
}

void UpdateRunInfo(const TPath &runFolder, const std::function<void(QJsonObject &)> &update) {
    QJsonObject info = ReadJsonObject(runFolder / kRunInfo).value_or(QJsonObject());
    update(info);
    ReplaceFileSafely(runFolder / kRunInfo, {Compact(info)});
}

std::optional<TRunFile> FileFromRecord(const TPath &runFolder, QByteArrayView line) {
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject record = document.object();
    static const QRegularExpression keptName(QStringLiteral("^\\d{6,}\\.old$"));
    const QString kept = record["kept"].toString();
    const std::optional<TKeepWay> way = WayNamed(record["way"].toString());
    TRunFile file;
    file.path = PathIn(record, QStringLiteral("path"));
    file.oldSize = record["oldSize"].toInteger(-1);
    file.oldHash = QByteArray::fromHex(record["oldSha256"].toString().toLatin1());
    file.newHash = QByteArray::fromHex(record["newSha256"].toString().toLatin1());
    file.removedText = record["removed"].toString();
    if (!way || !keptName.match(kept).hasMatch() || file.path.empty() || file.oldSize < 0 ||
        file.oldHash.size() != 32 || file.newHash.size() != 32)
        return std::nullopt;
    file.way = *way;
    file.kept = runFolder / kept.toStdString();
    return file;
}

} // namespace

std::vector<QString> RunNames(const TPath &journal) {
    std::vector<QString> names;
    std::error_code ec;
    for (fs::directory_iterator it(journal, ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = QtPath(it->path().filename());
        if (IsRunName(name) && it->is_directory(ec))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

QString NoRunMessage(const TPath &journal, const QString &run) {
    return QCoreApplication::translate("Records",
                                       "There is no run \"%1\" in the undo journal \"%2\"")
        .arg(run, DisplayPath(journal));
}

TPath RunFolder(const TPath &journal, const QString &run) {
    const TPath folder = journal / run.toStdString();
    if (!IsRunName(run) || !DirectoryExists(folder))
        throw EFOpenError(NoRunMessage(journal, run));
    return folder;
}

QByteArray NewRunInfo(const QString &run, const QDateTime &began, const TSiteFolder &folder,
                      const QString &job) {
    QJsonObject info;
    info["run"] = run;
    info["began"] = began.toString(Qt::ISODateWithMs);
    PutPath(info, QStringLiteral("folder"), folder.path);
    // As text: JSON numbers lose the low digits of big inode numbers.
    info["folderId"] = QStringLiteral("%1:%2").arg(folder.id.device).arg(folder.id.index);
    info["job"] = job;
    return Compact(info);
}

QByteArray RecordLine(const TRunFile &file) {
    return RecordLine(RecordFacts(file), file.way, QtPath(file.kept.filename()).toLatin1());
}

QByteArray RecordFacts(const TRunFile &file) {
    QJsonObject record;
    PutPath(record, QStringLiteral("path"), file.path);
    record["oldSize"] = file.oldSize;
    record["oldSha256"] = QString::fromLatin1(file.oldHash.toHex());
    record["newSha256"] = QString::fromLatin1(file.newHash.toHex());
    if (!file.removedText.isEmpty())
        record["removed"] = file.removedText;
    return Compact(record);
}

// One object, its members in the order a JSON object of Qt's writes them:
// "kept" sorts before the facts' names and "way" after them. Neither value
// needs escaping: a kept name is digits and ".old", a way a word.
QByteArray RecordLine(QByteArrayView facts, TKeepWay way, QByteArrayView keptName) {
    QByteArray line = "{\"kept\":\"";
    line += keptName;
    line += "\",";
    line += facts.sliced(1, facts.size() - 2);
    line += ",\"way\":\"" + WayName(way).toLatin1() + "\"}\n";
    return line;
}

void RecordEnd(const TPath &runFolder, qint64 files, qint64 bytesKept, TRunEnding ending) {
    UpdateRunInfo(runFolder, [&](QJsonObject &info) {
        info["ended"] = Now();
        info["files"] = files;
        info["bytesKept"] = bytesKept;
        if (ending == TRunEnding::Stopped)
            info["stopped"] = true;
    });
}

void RecordUndone(const TPath &runFolder, qint64 leftAlone) {
    UpdateRunInfo(runFolder, [&](QJsonObject &info) {
        info.remove(leftAlone ? "undone" : "partlyUndone");
        info[leftAlone ? "partlyUndone" : "undone"] = Now();
        info["leftAlone"] = leftAlone;
    });
}

qint64 FolderBytes(const TPath &runFolder) {
    qint64 total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(runFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto size = it->file_size(ec);
        total += ec ? 0 : qint64(size);
    }
    return total;
}

std::vector<TRunFile> FilesOfRun(const TPath &runFolder) {
    std::vector<TRunFile> files;
    const QByteArray records = ReadWholeFile(runFolder / kRecords);
    // Only lines that end are records: a kill can leave the last one torn.
    for (qsizetype start = 0, end; (end = records.indexOf('\n', start)) >= 0; start = end + 1)
        if (auto file =
                FileFromRecord(runFolder, QByteArrayView(records).sliced(start, end - start)))
            files.push_back(std::move(*file));
    return files;
}

std::optional<TRunSummary> SummaryOfRun(const TPath &runFolder) {
    const std::optional<QJsonObject> info = ReadJsonObject(runFolder / kRunInfo);
    if (!info)
        return std::nullopt;
    TRunSummary summary;
    summary.run = QtPath(runFolder.filename());
    summary.began = TimeIn(*info, "began").value_or(QDateTime());
    summary.ended = TimeIn(*info, "ended");
    summary.stopped = (*info)["stopped"].toBool();
    summary.undone = TimeIn(*info, "undone");
    summary.partlyUndone = TimeIn(*info, "partlyUndone");
    summary.leftAlone = (*info)["leftAlone"].toInteger();
    summary.folder = PathIn(*info, QStringLiteral("folder"));
    const QStringList id = (*info)["folderId"].toString().split(u':');
    bool device = false, index = false;
    if (id.size() == 2)
        summary.folderId = FolderId{id[0].toULongLong(&device), id[1].toULongLong(&index)};
    if (!device || !index)
        summary.folderId.reset();
    summary.job = (*info)["job"].toString();
    if (summary.ended) {
        summary.files = (*info)["files"].toInteger();
        summary.bytesKept = (*info)["bytesKept"].toInteger();
    } else {
        try {
            summary.files = qint64(FilesOfRun(runFolder).size());
        } catch (const EPlatformError &) {
        }
        summary.bytesKept = FolderBytes(runFolder);
    }
    return summary;
}
