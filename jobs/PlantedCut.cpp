#include "jobs/PlantedCut.h"

#include "fs/Errors.h"
#include "page/CutCheck.h"
#include "textfiles/TextFile.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

// Pages up to this size are read whole. Of a bigger one only the end is read,
// where planted links stand: its last lines, this many bytes at least, from
// the start of a line (or right after a byte that stands alone). The front
// stays as it is, copied to the new content without being read.
constexpr qint64 kWholePageBytes = qint64(4) << 20;
constexpr qint64 kPageEndBytes = qint64(1) << 20;

// A page as the cut reads it: by its signature; without one as UTF-8 when
// its bytes are well-formed UTF-8, which is what most sites hold today, and
// in the legacy code page otherwise.
struct TPageRead {
    FileText text;
    QByteArray bytes;          // what the text was read from: the whole page, or its end
    qint64 start = 0;          // where `bytes` begin in the file
    qsizetype textInBytes = 0; // where the text begins in `bytes`: behind a signature
};

bool IsUtf16(Encoding encoding) {
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
}

EConvertError CutRefused(const TPath &page, const TCheck &check) {
    return EConvertError(TError{.kind = CutRefusalKind(check.fault),
                                .path = page,
                                .name = check.hosts.join(u", "),
                                .number = check.start,
                                .otherNumber = check.end});
}

// Where the end of a big page is read from: right after its last line end
// that leaves kPageEndBytes behind it, or failing one within kWholePageBytes
// of the end, after a character that cannot be part of another.
qint64 PageEndStart(const TOpenedFile &file, const SignatureReading &reading) {
    const qint64 unit = IsUtf16(reading.encoding) ? 2 : 1;
    const qint64 latest = file.Size() - kPageEndBytes;
    const qint64 earliest = std::max<qint64>(reading.bodyOffset, file.Size() - kWholePageBytes);
    constexpr qint64 kWindowBytes = 64 * 1024;
    std::optional<qint64> afterAlone;
    for (qint64 end = latest; end > earliest; end -= kWindowBytes) {
        const qint64 begin = std::max(earliest, end - kWindowBytes);
        const QByteArray window = file.Piece(begin, qsizetype(end - begin));
        const auto *b = reinterpret_cast<const uchar *>(window.constData());
        for (qint64 at = end - unit; at >= begin; --at) {
            if ((at - reading.bodyOffset) % unit != 0)
                continue;
            const qsizetype i = qsizetype(at - begin);
            const char16_t c = unit == 1 ? b[i]
                               : reading.encoding == Encoding::Utf16LE
                                   ? char16_t(b[i + 1] << 8 | b[i])
                                   : char16_t(b[i] << 8 | b[i + 1]);
            if (c == u'\n')
                return at + unit;
            if (!afterAlone && c < 0x80 && c != u'\r' &&
                (unit == 2 || LegacyBytes().alwaysAlone[c]))
                afterAlone = at + unit;
        }
    }
    if (afterAlone)
        return *afterAlone;
    throw EConvertError(TError{.kind = TErrorKind::CutNoPlaceToStart, .path = file.Path()});
}

TPageRead ReadPage(TTreeFile &file, TFileStamp *stamp) {
    const std::shared_ptr<const TOpenedFile> opened = file.Open();
    if (stamp)
        *stamp = opened->Stamp();
    TPageRead page;
    SignatureReading reading;
    if (opened->Size() <= kWholePageBytes) {
        page.bytes = opened->ReadAll();
        reading = ReadingBySignature(page.bytes);
        page.textInBytes = reading.bodyOffset;
    } else {
        reading = ReadingBySignature(opened->Piece(0, 4));
        page.start = PageEndStart(*opened, reading);
        page.bytes = opened->Piece(page.start, qsizetype(opened->Size() - page.start));
    }
    const QByteArrayView body = QByteArrayView(page.bytes).sliced(page.textInBytes);
    const qint64 textStart = page.start + page.textInBytes;
    if (reading.bodyOffset == 0 && reading.encoding == Encoding::Legacy) {
        page.text = DecodeFileText(body, Encoding::Utf8, textStart);
        if (page.text.fault)
            page.text = DecodeFileText(body, Encoding::Legacy, textStart);
    } else {
        page.text = DecodeFileText(body, reading.encoding, textStart);
    }
    return page;
}

PageKind KindOf(const TTreeFile &file, QStringView text) {
    return PageKindOf(DisplayPath(file.Path().filename()), text);
}

// Where a page's habits are counted: its folder, as the tree names it.
QString FolderOf(const TTreeFile &file) {
    return DisplayPath(file.Path().parent_path());
}

TPageReading ReadPageOf(const TTreeFile &file, QStringView text) {
    const QString name = DisplayPath(file.Path().filename());
    return ReadPage(text, PageKindOf(name, text), IsFolderIndexName(name));
}

// The bytes a page was read from, told apart from any other bytes of the same
// size: the seed is the process's, so no page can be made to meet another.
size_t ContentHash(QByteArrayView bytes) {
    return qHash(bytes, QHashSeed::globalSeed());
}

// About what a reading holds in memory: its candidates and the runs shown
// at its body's ends, with their texts, hosts and keys, and its spans.
qsizetype ReadingBytes(const TPageReading &reading) {
    qsizetype bytes = qsizetype(sizeof(TPageReading) + reading.added.size() * sizeof(TSpan));
    for (const std::vector<TCandidate> *candidates :
         {&reading.candidates, &reading.shownAtBodyEnds})
        for (const TCandidate &candidate : *candidates) {
            bytes += qsizetype(sizeof(TCandidate)) +
                     2 * (candidate.text.size() + candidate.linkKey.size());
            for (const QString &host : candidate.hosts)
                bytes += qsizetype(sizeof(QString)) + 2 * host.size();
        }
    return bytes;
}

// Where the characters at `positions` (ascending) of an exactly decoded page
// start in the bytes read. Its text encodes back to the very bytes it came
// from, so the bytes from a position on are those of the text from there on;
// the stretches between the positions are encoded once each, from the end,
// where insertions stand, so a page of many costs no more than one.
std::vector<qsizetype> ByteOffsets(const TPageRead &page, const std::vector<qsizetype> &positions) {
    std::vector<qsizetype> offsets(positions.size());
    if (!AsciiBytesStandAlone(page.text.encoding)) {
        for (size_t i = 0; i < positions.size(); ++i)
            offsets[i] = page.textInBytes + positions[i] * 2; // UTF-16: two bytes a unit
        return offsets;
    }
    const QStringView text = page.text.text;
    qsizetype bytes = page.bytes.size(), after = text.size();
    for (size_t i = positions.size(); i-- > 0;) {
        bytes -= Encode(text.sliced(positions[i], after - positions[i]), page.text.encoding)
                     .bytes.size();
        after = positions[i];
        offsets[i] = bytes;
    }
    return offsets;
}

// How many lines stand in front of the end of a big page that was read.
qint64 LinesInFront(const TOpenedFile &file, const TPageRead &page) {
    // Of an even size, so that no UTF-16 unit straddles two pieces.
    constexpr qsizetype kPieceBytes = qsizetype(1) << 20;
    const bool utf16 = IsUtf16(page.text.encoding);
    const qsizetype low = page.text.encoding == Encoding::Utf16BE ? 1 : 0;
    qint64 lines = 0;
    for (qint64 at = 0; at < page.start; at += kPieceBytes) {
        const QByteArray piece =
            file.Piece(at, qsizetype(std::min<qint64>(kPieceBytes, page.start - at)));
        if (!utf16) {
            lines += piece.count('\n');
            continue;
        }
        for (qsizetype i = 0; i + 1 < piece.size(); i += 2)
            lines += piece[i + low] == '\n' && piece[i + 1 - low] == 0;
    }
    return lines;
}

// The cut as text: the page's text, its signature as U+FEFF, and the
// stretches of the planted candidates.
std::shared_ptr<const TShownChange> ShownCut(TTreeFile &file, const TPageRead &read,
                                             const std::vector<TCandidate> &planted) {
    auto shown = std::make_shared<TShownChange>();
    const qsizetype shift = read.textInBytes > 0 ? 1 : 0;
    if (shift)
        shown->before = QChar(0xFEFF);
    shown->before += read.text.text;
    qsizetype from = 0;
    for (const TCandidate &candidate : planted) {
        shown->after += QStringView(shown->before).sliced(from, candidate.start + shift - from);
        shown->cuts.emplace_back(candidate.start + shift, candidate.end + shift);
        from = candidate.end + shift;
    }
    shown->after += QStringView(shown->before).sliced(from);
    if (read.start > 0)
        shown->linesBefore = LinesInFront(*file.Opened(), read);
    return shown;
}

// Spans in the order they start, as a reading keeps them.
void SortSpans(std::vector<TSpan> &spans) {
    std::sort(spans.begin(), spans.end(), [](TSpan a, TSpan b) { return a.start < b.start; });
}

// Takes `planted` (candidates of `reading`, in the order they stand) out of
// the page, once the cut's check passes.
void CutOut(TTreeFile &file, TPageRead &read, const TPageReading &reading, PageKind kind,
            const std::vector<TCandidate> &planted, TDecision &d) {
    const FileText &page = read.text;
    if (page.fault)
        throw UndecodableBytesError(file.Path(), *page.fault, page.bodyOffset, page.encoding);
    const TCheck check =
        CheckCut(page.text, reading, CutCandidates(page.text, planted), kind, planted);
    if (!check.ok)
        throw CutRefused(file.Path(), check);

    const QByteArrayView bytes = read.bytes;
    QByteArray kept;
    QStringList removed;
    std::vector<qsizetype> positions;
    for (const TCandidate &candidate : planted) {
        positions.push_back(candidate.start);
        positions.push_back(candidate.end);
    }
    const std::vector<qsizetype> offsets = ByteOffsets(read, positions);
    qsizetype from = 0;
    for (size_t i = 0; i < planted.size(); ++i) {
        kept += bytes.sliced(from, offsets[2 * i] - from);
        from = offsets[2 * i + 1];
        removed.append(planted[i].text);
    }
    kept += bytes.sliced(from);
    d.outcome.kind = TFileOutcome::Kind::Changed;
    JobOutcome<TCutOutcome>(d.outcome).removed = removed.join(u'\n');
    if (d.showsChange)
        d.outcome.shown = ShownCut(file, read, planted);
    d.newBytes = std::move(kept);
    if (read.start == 0) {
        d.oldBytes = std::move(read.bytes);
        return;
    }
    // The front of a big page goes over as it is.
    CarryFrontOver(file, read.start, read.bytes, AsciiBytesStandAlone(page.encoding), d);
}

// The page held against the clean copy again, as it is read now: false when
// it no longer only adds to its copy, and the evidence decides it.
bool CutByCopy(const TSiteSurvey &survey, TTreeFile &file, TPageRead &read, PageKind kind,
               const std::function<TPageReading()> &readingOf, TDecision &d) {
    const std::optional<TReferenceComparison> comparison =
        read.start == 0 ? survey.Copy()->Compare(file.Path(), read.text, d.stamp) : std::nullopt;
    if (!comparison || comparison->result == TReferenceComparison::Result::DiffersElsewhere)
        return false;
    TCutOutcome &cut = JobOutcome<TCutOutcome>(d.outcome);
    cut.byReference = true;
    TReferenceVerdict verdict = JudgeByReference(read.text.text, *comparison, survey.Overrides());
    cut.candidates = std::move(verdict.outcomes);
    if (verdict.planted.empty())
        return true;
    // The check tells the page's own links by the reading: what is cut is
    // none of them, wherever it stands.
    TPageReading reading = readingOf();
    for (const TCandidate &candidate : verdict.planted)
        reading.added.push_back({candidate.start, candidate.end});
    SortSpans(reading.added);
    CutOut(file, read, reading, kind, verdict.planted, d);
    return true;
}

void CutPlanted(TSiteSurvey &survey, TTreeFile &file, TDecision &d) {
    TCutOutcome &cut = JobOutcome<TCutOutcome>(d.outcome);
    const TReferenceComparison::Result againstCopy = survey.AgainstCopy(file.Path());
    if (againstCopy == TReferenceComparison::Result::Same) {
        cut.byReference = true;
        return;
    }
    const bool added = againstCopy == TReferenceComparison::Result::Added;
    if (!added && !survey.HadCandidates(file.Path()) &&
        !(survey.Evidence().HasCampaigns() && survey.ShowedLinksAtBodyEnds(file.Path())))
        return;
    std::optional<TSiteSurvey::TSurveyedPage> surveyed = survey.TakeReading(file.Path());
    TPageRead read = ReadPage(file, &d.stamp);
    const FileText &page = read.text;
    if (page.holdsNul) {
        d.outcome.kind = TFileOutcome::Kind::NotText;
        return;
    }
    // Another writer may have changed the page since the survey read it:
    // its reading stands for these bytes only.
    const bool asSurveyed = surveyed && read.start == 0 && d.stamp.SameContentAs(surveyed->stamp) &&
                            read.bytes.size() == surveyed->size &&
                            ContentHash(read.bytes) == surveyed->hash;
    const auto readingOf = [&]() {
        return asSurveyed ? std::move(surveyed->reading) : ReadPageOf(file, page.text);
    };
    const PageKind kind = KindOf(file, page.text);
    if (added && CutByCopy(survey, file, read, kind, readingOf, d))
        return;
    std::vector<TCandidate> planted;
    TPageReading reading = readingOf();
    std::vector<TCandidate> candidates = survey.Evidence().CandidatesOf(reading);
    std::vector<TVerdict> verdicts =
        survey.Evidence().JudgePage(page.text, candidates, FolderOf(file));
    for (size_t i = 0; i < candidates.size(); ++i) {
        TCandidate &candidate = candidates[i];
        TCandidateOutcome &outcome =
            cut.candidates.emplace_back(TCandidateOutcome{candidate.text,
                                                          candidate.hosts,
                                                          candidate.linkKey,
                                                          verdicts[i].planted,
                                                          std::move(verdicts[i].reasons),
                                                          {},
                                                          {}});
        if (!verdicts[i].planted)
            if (auto linked = survey.LinkedElsewhere(candidate.hosts))
                std::tie(outcome.linkedHost, outcome.linkedOn, outcome.linkedAlsoOn) =
                    std::move(*linked);
        if (verdicts[i].planted)
            planted.push_back(std::move(candidate));
    }
    if (planted.empty())
        return;
    CutOut(file, read, reading, kind, planted, d);
}

// The survey's run reports nothing but how far it is: its files are told as
// surveyed, and what it passes over or finds left over the cut's own walk
// meets again and reports. It keeps the face alive, and stops when the face
// does.
class TStepsOnly final : public TForwardingSink {
public:
    using TForwardingSink::TForwardingSink;
    void Done(const TPath &file, const TFileOutcome &) override { Next().Surveyed(file); }
    void PassedOver(const TPath &, const TError &) override {}
    void Leftover(const TPath &, bool) override {}
};

} // namespace

TErrorKind CutRefusalKind(TCutFault fault) {
    switch (fault) {
    case TCutFault::None:
    case TCutFault::NotTheRanges:
        break;
    case TCutFault::UnbalancesPhpTags:
        return TErrorKind::CutUnbalancesPhpTags;
    case TCutFault::UnbalancesDoubleQuotes:
        return TErrorKind::CutUnbalancesDoubleQuotes;
    case TCutFault::UnbalancesSingleQuotes:
        return TErrorKind::CutUnbalancesSingleQuotes;
    case TCutFault::UnbalancesParentheses:
        return TErrorKind::CutUnbalancesParentheses;
    case TCutFault::UnbalancesAngleBrackets:
        return TErrorKind::CutUnbalancesAngleBrackets;
    case TCutFault::EmptiesAnElement:
        return TErrorKind::CutEmptiesAnElement;
    case TCutFault::LeavesTheLinks:
        return TErrorKind::CutLeavesTheLinks;
    case TCutFault::LeavesTheHosts:
        return TErrorKind::CutLeavesTheHosts;
    }
    return TErrorKind::CutNotTheRanges;
}

// Whatever can be taken from the page alone is taken before the lock: the
// survey's workers add up thousands of pages, and wait for each other only
// while one adds its own.
void TSiteSurvey::Survey(TTreeFile &file) {
    FileText page;
    QByteArray bytes;
    TFileStamp stamp;
    bool wholePage = false;
    try {
        TPageRead read = ReadPage(file, &stamp);
        wholePage = read.start == 0;
        page = std::move(read.text);
        bytes = std::move(read.bytes);
    } catch (const EPlatformError &) {
        page.holdsNul = true; // so that the cut reads it again and tells why it cannot
    }
    TPath::string_type path = file.Path().native();
    if (page.holdsNul) { // the cut reports it as no text
        const std::lock_guard lock(mutex_);
        pagesWithCandidates_.insert(std::move(path));
        return;
    }
    TPageReading reading = ReadPageOf(file, page.text);
    std::optional<TReferenceComparison> againstCopy;
    if (copy_ && wholePage)
        againstCopy = copy_->Compare(file.Path(), page, stamp);
    // What was added to the copy and links out is no link of the site's own;
    // the reading the cut may take stays the page's alone.
    std::optional<TPageReading> heldToCopy;
    if (againstCopy) {
        heldToCopy = reading;
        for (const TAddition &addition : againstCopy->additions)
            if (addition.LinksOut())
                heldToCopy->added.push_back(addition.span);
        SortSpans(heldToCopy->added);
    }
    const TPageReading &told = heldToCopy ? *heldToCopy : reading;
    const TPageEvidence evidence =
        PageEvidence(told, OwnLinkedHosts(page.text, told), FolderOf(file));
    const bool hasCandidates = !reading.candidates.empty();
    const qsizetype readingBytes = hasCandidates && wholePage ? ReadingBytes(reading) : 0;
    const size_t hash = readingBytes > 0 ? ContentHash(bytes) : 0;
    const std::lock_guard lock(mutex_);
    if (againstCopy && againstCopy->result != TReferenceComparison::Result::DiffersElsewhere)
        againstCopy_.emplace(path, againstCopy->result);
    evidence_.Add(evidence);
    for (const QString &host : evidence.linkedHosts) {
        auto [at, added] = linkedOn_.try_emplace(host, file.Path(), TPath());
        auto &[first, second] = at->second;
        if (added)
            continue;
        if (file.Path() < first)
            second = std::exchange(first, file.Path());
        else if (second.empty() || file.Path() < second)
            second = file.Path();
    }
    if (!hasCandidates) {
        if (!reading.shownAtBodyEnds.empty())
            pagesShowingLinks_.insert(std::hash<TPath::string_type>{}(path));
        return;
    }
    if (readingBytes > 0 && readingsBytes_ + readingBytes <= kReadingsBytes) {
        readingsBytes_ += readingBytes;
        readings_.emplace(path, TSurveyedPage{stamp, bytes.size(), hash, std::move(reading)});
    }
    pagesWithCandidates_.insert(std::move(path));
}

bool TSiteSurvey::ShowedLinksAtBodyEnds(const TPath &page) const {
    const std::lock_guard lock(mutex_);
    return pagesShowingLinks_.count(std::hash<TPath::string_type>{}(page.native())) > 0;
}

std::optional<TSiteSurvey::TSurveyedPage> TSiteSurvey::TakeReading(const TPath &page) {
    const std::lock_guard lock(mutex_);
    const auto at = readings_.find(page.native());
    if (at == readings_.end())
        return std::nullopt;
    std::optional<TSurveyedPage> taken = std::move(at->second);
    readings_.erase(at);
    return taken;
}

TReferenceComparison::Result TSiteSurvey::AgainstCopy(const TPath &page) const {
    const std::lock_guard lock(mutex_);
    const auto at = againstCopy_.find(page.native());
    return at == againstCopy_.end() ? TReferenceComparison::Result::DiffersElsewhere : at->second;
}

bool TSiteSurvey::HadCandidates(const TPath &page) const {
    const std::lock_guard lock(mutex_);
    return pagesWithCandidates_.count(page.native()) > 0;
}

std::optional<std::tuple<QString, TPath, TPath>>
TSiteSurvey::LinkedElsewhere(const QStringList &hosts) const {
    const std::lock_guard lock(mutex_);
    for (const QString &host : hosts)
        if (const auto at = linkedOn_.find(host); at != linkedOn_.end())
            return std::tuple{host, at->second.first, at->second.second};
    return std::nullopt;
}

TDecide PlantedCutDecision(TSiteSurvey &survey) {
    return [&survey](TTreeFile &file, TDecision &d) { CutPlanted(survey, file, d); };
}

TFileList CutPlantedInTree(const TPath &folder, const TExtensions &extensions,
                           const TCutOverrides &overrides, TRun &run, const TReferenceCopy *copy) {
    TSiteSurvey survey(overrides, copy);
    {
        TStepsOnly steps(run.Sink());
        const TRunOptions options{.dryRun = true,
                                  .keepGoing = true,
                                  .eachFolderOnce = run.Options().eachFolderOnce,
                                  .listVisited = false};
        TRun surveying(steps, options);
        WalkFolder(folder, true, extensions, surveying,
                   [&survey](TTreeFile &file, TDecision &) { survey.Survey(file); });
    }
    if (run.Sink().Stopping())
        return {};
    survey.EndSurvey();
    return WalkFolder(folder, true, extensions, run, PlantedCutDecision(survey));
}

QString PlantedCutJobName(const TExtensions &extensions) {
    return QStringLiteral("cut planted %1").arg(ExtensionList(extensions));
}
