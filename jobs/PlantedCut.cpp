#include "jobs/PlantedCut.h"

#include "fs/Errors.h"
#include "text/TextFile.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// A page as the cut reads it: by its signature; without one as UTF-8 when
// its bytes are well-formed UTF-8, which is what most sites hold today, and
// in the legacy code page otherwise. `bytes` gets the whole file.
FileText ReadPage(TTreeFile &file, QByteArray &bytes, TFileStamp *stamp) {
    FileBytes page = ReadBytesBySignature(file, stamp);
    const QByteArrayView body = QByteArrayView(page.bytes).sliced(page.bodyOffset);
    FileText text;
    if (page.bodyOffset == 0 && page.encoding == Encoding::Legacy) {
        text = DecodeFileText(body, Encoding::Utf8, 0);
        if (text.fault)
            text = DecodeFileText(body, Encoding::Legacy, 0);
    } else {
        text = DecodeFileText(body, page.encoding, page.bodyOffset);
    }
    bytes = std::move(page.bytes);
    return text;
}

PageKind KindOf(const TTreeFile &file, QStringView text) {
    return PageKindOf(DisplayPath(file.Path().filename()), text);
}

// Where the character at `at` of an exactly decoded page starts in its
// `bytes`. Its text encodes back to the very bytes it came from, so the bytes
// from there on are those of the text from there on; a candidate stands near
// the end, so that is the short side to encode.
qsizetype ByteOffset(const FileText &page, const QByteArray &bytes, qsizetype at) {
    if (!AsciiBytesStandAlone(page.encoding))
        return page.bodyOffset + at * 2; // UTF-16: two bytes a unit
    return bytes.size() - Encode(QStringView(page.text).sliced(at), page.encoding).bytes.size();
}

EConvertError CutRefused(const TPath &page, const QString &why) {
    return EConvertError(
        QCoreApplication::translate(
            "PlantedCut",
            "The links planted in \"%1\" were not cut: %2; the file was left unchanged")
            .arg(DisplayPath(page), why));
}

void CutPlanted(const TSiteSurvey &survey, TTreeFile &file, TDecision &d) {
    if (!survey.HadCandidates(file.Path()))
        return;
    QByteArray bytes;
    const FileText page = ReadPage(file, bytes, &d.stamp);
    if (page.holdsNul) {
        d.outcome.kind = TFileOutcome::Kind::NotText;
        return;
    }
    const PageKind kind = KindOf(file, page.text);
    std::vector<TCandidate> planted;
    for (TCandidate &candidate : FindCandidates(page.text, kind)) {
        TVerdict verdict = survey.Evidence().Judge(candidate);
        d.outcome.candidates.push_back({candidate.text, candidate.hosts, candidate.linkKey,
                                        verdict.planted, std::move(verdict.reasons)});
        if (verdict.planted)
            planted.push_back(std::move(candidate));
    }
    if (planted.empty())
        return;
    if (page.fault)
        throw UndecodableBytesError(file.Path(), *page.fault, page.bodyOffset, page.encoding);
    const TCheck check = CheckCut(page.text, CutCandidates(page.text, planted), kind, planted);
    if (!check.ok)
        throw CutRefused(file.Path(), check.why);

    QByteArray kept;
    QStringList removed;
    qsizetype from = 0;
    for (const TCandidate &candidate : planted) {
        const qsizetype start = ByteOffset(page, bytes, candidate.start);
        kept += QByteArrayView(bytes).sliced(from, start - from);
        from = ByteOffset(page, bytes, candidate.end);
        removed.append(candidate.text);
    }
    kept += QByteArrayView(bytes).sliced(from);
    d.outcome.kind = TFileOutcome::Kind::Changed;
    d.outcome.removed = removed.join(u'\n');
    d.newBytes = std::move(kept);
    d.oldBytes = std::move(bytes);
}

// The survey's run reports nothing; it only keeps the face alive.
class TStepsOnly : public TRunSink {
public:
    explicit TStepsOnly(TRunSink &face) : face_(face) {}
    void Step() override { face_.Step(); }

private:
    TRunSink &face_;
};

} // namespace

void TSiteSurvey::Survey(TTreeFile &file) {
    QByteArray bytes;
    FileText page;
    try {
        page = ReadPage(file, bytes, nullptr);
    } catch (const EPlatformError &) {
        return;
    }
    if (page.holdsNul)
        return;
    const std::vector<TCandidate> candidates = FindCandidates(page.text, KindOf(file, page.text));
    const QSet<QString> hosts = LinkedHosts(page.text, candidates);
    const std::lock_guard lock(mutex_);
    evidence_.AddPage(candidates, hosts);
    if (!candidates.empty())
        pagesWithCandidates_.insert(file.Path());
}

bool TSiteSurvey::HadCandidates(const TPath &page) const {
    const std::lock_guard lock(mutex_);
    return pagesWithCandidates_.count(page) > 0;
}

TDecide PlantedCutDecision(const TSiteSurvey &survey) {
    return [&survey](TTreeFile &file, TDecision &d) { CutPlanted(survey, file, d); };
}

TFileList CutPlantedInTree(const TPath &folder, const TExtensions &extensions,
                           const TCutOverrides &overrides, TRun &run) {
    TSiteSurvey survey(overrides);
    {
        TWorkBuffer buffer;
        TStepsOnly steps(run.Sink());
        TRun surveying(buffer, steps, {.dryRun = true, .keepGoing = true});
        WalkFolder(folder, true, extensions, surveying,
                   [&survey](TTreeFile &file, TDecision &) { survey.Survey(file); });
    }
    return WalkFolder(folder, true, extensions, run, PlantedCutDecision(survey));
}

QString PlantedCutJobName(const TExtensions &extensions) {
    return QStringLiteral("cut planted %1").arg(ExtensionList(extensions));
}
