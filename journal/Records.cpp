#include "journal/Records.h"

#include "fs/ConfinedTree.h"
#include "fs/Errors.h"
#include "hash/ContentHash.h"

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
        object[key + QStringLiteral("Base64")] = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(path.c_str()),
                       qsizetype(path.native().size() * sizeof(TPath::value_type)))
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

EReadError DamagedRecord(const TPath &file) {
    return EReadError(TError{.kind = TErrorKind::RecordDamaged, .path = file});
}

// The object in `file`; none where there is no file. Raises EReadError
// naming the file and the reason when it cannot be read or holds no object.
std::optional<QJsonObject> ReadRecordFile(const TPath &file) {
    bool noFile = false;
    QByteArray bytes;
    try {
        bytes = ReadWholeFile(file, &noFile);
    } catch (const EPlatformError &e) {
        throw EReadError(TError{.kind = TErrorKind::UnreadableRecord,
                                .path = file,
                                .errorNumber = e.ErrorNumber(),
                                .cause = std::make_shared<const TError>(e.Error())});
    }
    if (noFile)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        throw DamagedRecord(file);
    return document.object();
}

// How a line of the records file ends.
enum class TLine {
    Whole,    // with a line end
    Torn,     // the last line, without one
    Overlong, // longer than any record: its bytes are not handed over
};

// No record of ours comes near this: a path and the text a cut removed are
// far shorter. It keeps a file of garbage without line ends from being held
// whole.
constexpr qsizetype kLongestRecord = qsizetype(16) << 20;

// A line put together from the pieces it spans.
struct TLineBytes {
    QByteArray bytes;
    bool overlong = false;

    void Add(QByteArrayView part, bool atFront) {
        if (overlong)
            return;
        if (bytes.size() + part.size() > kLongestRecord) {
            overlong = true;
            bytes = QByteArray();
        } else if (atFront) {
            bytes.prepend(part);
        } else {
            bytes.append(part);
        }
    }
    void Hand(const std::function<void(QByteArrayView, TLine)> &take, bool last) {
        if (!last || overlong || !bytes.isEmpty())
            take(bytes, overlong ? TLine::Overlong : last ? TLine::Torn : TLine::Whole);
        bytes.clear();
        overlong = false;
    }
};

constexpr qint64 kPieceBytes = qint64(1) << 20;

// Hands every line of `source` to `take`, first to last, adding the bytes
// to `hash` as they are read.
void LinesInOrder(const TByteSource &source, TContentHash &hash,
                  const std::function<void(QByteArrayView, TLine)> &take) {
    TLineBytes line;
    source.ReadInPieces(0, source.Size(), [&](QByteArrayView piece) {
        hash.Add(piece);
        for (qsizetype start = 0; start < piece.size();) {
            const qsizetype end = piece.indexOf('\n', start);
            line.Add(piece.sliced(start, (end < 0 ? piece.size() : end) - start), false);
            if (end < 0)
                break;
            line.Hand(take, false);
            start = end + 1;
        }
    });
    line.Hand(take, true);
}

// The same, last to first, a piece at a time from the end.
void LinesLastFirst(const TByteSource &source,
                    const std::function<void(QByteArrayView, TLine)> &take) {
    TLineBytes line;
    bool last = true; // the line after the last line end, if any: torn
    for (qint64 at = source.Size(); at > 0;) {
        const qint64 length = std::min(kPieceBytes, at);
        at -= length;
        const QByteArray piece = source.Piece(at, qsizetype(length));
        for (qsizetype end = piece.size();;) {
            const qsizetype start = QByteArrayView(piece).first(end).lastIndexOf('\n') + 1;
            line.Add(QByteArrayView(piece).sliced(start, end - start), true);
            if (start == 0)
                break;
            line.Hand(take, last);
            last = false;
            end = start - 1;
        }
    }
    if (source.Size() > 0)
        line.Hand(take, last);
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
    if (record.contains("oldModifiedNs")) {
        bool number = false;
        file.oldModifiedNs = record["oldModifiedNs"].toString().toLongLong(&number);
        if (!number)
            return std::nullopt;
    }
    if (!way || !keptName.match(kept).hasMatch() || file.path.empty() || file.oldSize < 0 ||
        file.oldHash.size() != 32 || file.newHash.size() != 32)
        return std::nullopt;
    file.way = *way;
    file.kept = runFolder / kept.toStdString();
    return file;
}

} // namespace

namespace {

// A journal that is not there keeps no run; one the user may not read is
// refused as such, not taken for an empty one.
void RefuseUnreadable(const TPath &journal, const std::error_code &ec) {
    if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return;
    const int error = ec.default_error_condition().value();
    throw EFOpenError(
        TError{.kind = TErrorKind::JournalUnreadable, .path = journal, .errorNumber = error});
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
    RefuseUnreadable(journal, ec);
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

TPath RunFolder(const TPath &journal, const QString &run) {
    const TPath folder = journal / run.toStdString();
    std::error_code ec;
    if (IsRunName(run) && !fs::is_directory(folder, ec))
        RefuseUnreadable(journal, ec);
    if (!IsRunName(run) || !DirectoryExists(folder))
        throw EFOpenError(TError{.kind = TErrorKind::NoRun, .path = journal, .name = run});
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
    // As text: a JSON number loses the low digits of nanoseconds.
    if (file.oldModifiedNs)
        record["oldModifiedNs"] = QString::number(*file.oldModifiedNs);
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

void RecordEnd(const TPath &runFolder, qint64 files, qint64 bytesKept,
               const QByteArray &recordsHash, TRunEnding ending) {
    QJsonObject end{{"ended", Now()},
                    {"files", files},
                    {"bytesKept", bytesKept},
                    {"recordsSha256", QString::fromLatin1(recordsHash.toHex())}};
    if (ending == TRunEnding::Stopped)
        end["stopped"] = true;
    ReplaceFileSafely(runFolder / kRunEnd, {Compact(end)});
}

void RecordUndone(const TPath &runFolder, qint64 leftAlone) {
    const QJsonObject undone{{leftAlone ? "partlyUndone" : "undone", Now()},
                             {"leftAlone", leftAlone}};
    ReplaceFileSafely(runFolder / kUndone, {Compact(undone)});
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

TRecordsRead ForEachRecord(const TPath &runFolder, bool lastFirst,
                           const std::function<void(const TRunFile &)> &take) {
    const std::shared_ptr<const TOpenedFile> records =
        TTreeFile::AtPath(runFolder / kRecords).Open();
    TRecordsRead read;
    const auto line = [&](QByteArrayView bytes, TLine kind) {
        if (kind == TLine::Torn) {
            read.torn = true;
            return;
        }
        const std::optional<TRunFile> file =
            kind == TLine::Whole ? FileFromRecord(runFolder, bytes) : std::nullopt;
        if (!file) {
            ++read.damaged;
            return;
        }
        ++read.sound;
        if (take)
            take(*file);
    };
    if (lastFirst) {
        LinesLastFirst(*records, line);
    } else {
        TContentHash hash;
        LinesInOrder(*records, hash, line);
        read.hash = hash.Result();
    }
    return read;
}

std::vector<TRunFile> FilesOfRun(const TPath &runFolder) {
    std::vector<TRunFile> files;
    ForEachRecord(runFolder, false, [&](const TRunFile &file) { files.push_back(file); });
    return files;
}

TRunSummary ReadRunSummary(const TPath &runFolder) {
    const TPath infoFile = runFolder / kRunInfo;
    const std::optional<QJsonObject> info = ReadRecordFile(infoFile);
    if (!info)
        throw EFOpenError(
            TError{.kind = TErrorKind::RecordMissing, .path = infoFile, .errorNumber = ENOENT});
    TRunSummary summary;
    summary.run = QtPath(runFolder.filename());
    summary.began = TimeIn(*info, "began").value_or(QDateTime());
    summary.folder = PathIn(*info, QStringLiteral("folder"));
    if (!summary.began.isValid() || summary.folder.empty())
        throw DamagedRecord(infoFile);
    const QStringList id = (*info)["folderId"].toString().split(u':');
    bool device = false, index = false;
    if (id.size() == 2)
        summary.folderId = FolderId{id[0].toULongLong(&device), id[1].toULongLong(&index)};
    if (!device || !index)
        summary.folderId.reset();
    summary.job = (*info)["job"].toString();

    // Runs of earlier versions recorded their end and undo marks in run.json.
    std::optional<QJsonObject> end;
    try {
        end = ReadRecordFile(runFolder / kRunEnd);
    } catch (const EPlatformError &) {
        summary.endDamaged = true;
    }
    if (end) {
        summary.recordsHash = QByteArray::fromHex((*end)["recordsSha256"].toString().toLatin1());
        summary.endDamaged = summary.recordsHash.size() != 32 || !TimeIn(*end, "ended");
    }
    const QJsonObject &ending = end ? *end : *info;
    if (!summary.endDamaged) {
        summary.ended = TimeIn(ending, "ended");
        summary.stopped = ending["stopped"].toBool();
    }
    const std::optional<QJsonObject> undone = ReadRecordFile(runFolder / kUndone);
    const QJsonObject &marks = undone ? *undone : *info;
    summary.undone = TimeIn(marks, "undone");
    summary.partlyUndone = TimeIn(marks, "partlyUndone");
    summary.leftAlone = marks["leftAlone"].toInteger();

    if (summary.ended) {
        summary.files = ending["files"].toInteger();
        summary.bytesKept = ending["bytesKept"].toInteger();
    } else {
        try {
            summary.files = ForEachRecord(runFolder, false, {}).sound;
        } catch (const EPlatformError &) {
        }
        summary.bytesKept = FolderBytes(runFolder);
    }
    return summary;
}

std::optional<TRunSummary> SummaryOfRun(const TPath &runFolder) {
    try {
        return ReadRunSummary(runFolder);
    } catch (const EPlatformError &) {
        return std::nullopt;
    }
}
