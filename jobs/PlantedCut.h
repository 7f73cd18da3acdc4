#pragma once

#include "fs/Errors.h"
#include "jobs/ReferenceCopy.h"
#include "jobs/Walk.h"
#include "fs/FileStamp.h"
#include "page/CutCheck.h"
#include "page/Evidence.h"

#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

// The command line's cut: only what the evidence says was planted at the end
// of a page goes, judged over the whole site (see page/Evidence.h).
//
// A site is read twice. The survey reads every page, finds the candidates at
// its end and the hosts it links elsewhere, and writes nothing. The cut then
// reads again only the pages that had candidates, judges each candidate by
// what the survey gathered (by the survey's reading of the page, where its
// bytes are still the ones the survey read), and takes out exactly the
// planted ones: every other byte stays, encoding, signature and line ends
// included. The cut page is checked before it is written (see CheckCut); a
// page that fails the check is refused and keeps its bytes.

// With a clean copy of the site, a page that is its copy, or its copy with
// additions where intruders add, is decided by the copy instead (see
// TReferenceCopy): the survey holds each page against it, and its evidence
// leaves out the additions that link out.

// The kind of error (EConvertError) of a page whose cut fails its check, for
// `fault`.
TErrorKind CutRefusalKind(TCutFault fault);

// What the survey gathered. Filled from the run's workers.
class TSiteSurvey {
public:
    explicit TSiteSurvey(TCutOverrides overrides, const TReferenceCopy *copy = nullptr)
        : evidence_(overrides), overrides_(std::move(overrides)), copy_(copy) {}

    // Reads one page and adds what its end holds; a page that cannot be read
    // adds nothing (the cut meets it again and reports it).
    void Survey(TTreeFile &file);
    // Once every page is surveyed: what depends on the whole site is
    // counted, and the pages are judged from here on.
    void EndSurvey() { evidence_.EndSurvey(); }

    // Whether the page had any candidate when it was surveyed, or could not
    // be read then, or was no text: the cut reads it again and reports it.
    bool HadCandidates(const TPath &page) const;
    // Whether the page showed runs of links at its body's ends, which are
    // read again only where the site has campaigns (TCutEvidence).
    bool ShowedLinksAtBodyEnds(const TPath &page) const;
    // How the survey read a page with candidates, with the stamp and hash of
    // the bytes it read; a page surveyed once the readings kept reached
    // kReadingsBytes has none. Taken once: the cut visits each page once.
    struct TSurveyedPage {
        TFileStamp stamp;
        qsizetype size = 0;
        size_t hash = 0;
        TPageReading reading;
    };
    std::optional<TSurveyedPage> TakeReading(const TPath &page);
    // What the readings kept may hold at most: tens of thousands of pages
    // with candidates, a million-page site's with one page in a hundred
    // infected; a tree of nothing but such pages is read twice beyond it
    // instead of filling memory.
    static constexpr qsizetype kReadingsBytes = qsizetype(16) << 20;
    const TCutEvidence &Evidence() const { return evidence_; }
    // The first of `hosts` that some page links outside the candidates at
    // its end, and the first two such pages by path (the second empty where
    // one page alone does); none when no host is.
    std::optional<std::tuple<QString, TPath, TPath>>
    LinkedElsewhere(const QStringList &hosts) const;

    // What the page was against the clean copy when it was surveyed: the
    // copy (Same), its copy with additions (Added), or neither, which the
    // evidence decides (DiffersElsewhere, also without a copy).
    TReferenceComparison::Result AgainstCopy(const TPath &page) const;
    const TReferenceCopy *Copy() const { return copy_; }
    const TCutOverrides &Overrides() const { return overrides_; }

private:
    mutable std::mutex mutex_;
    TCutEvidence evidence_;
    TCutOverrides overrides_;
    const TReferenceCopy *copy_;
    // Their native paths.
    std::unordered_map<TPath::string_type, TReferenceComparison::Result> againstCopy_;
    std::unordered_set<TPath::string_type> pagesWithCandidates_;     // their native paths
    std::unordered_map<TPath::string_type, TSurveyedPage> readings_; // some of them
    qsizetype readingsBytes_ = 0;
    // The hashes of their native paths: many pages end with a footer of
    // links, and one that shares a hash is only read again for nothing.
    std::unordered_set<size_t> pagesShowingLinks_;
    // The first page by path that links each host outside its candidates:
    // the same whichever order the workers add the pages in.
    std::unordered_map<QString, std::pair<TPath, TPath>> linkedOn_; // the first two pages by path
};

// The decision of the cut for one page, once the survey is done.
TDecide PlantedCutDecision(TSiteSurvey &survey);

// The survey of `folder` and every folder below it, then the cut, through
// `run`; the pages visited. The survey gives the run's sink its steps and
// tells it each page surveyed, nothing else; stopped, it is not followed by
// the cut, which judges by the whole site or not at all.
// Given `copy`, the pages are held against it.
TFileList CutPlantedInTree(const TPath &folder, const TExtensions &extensions,
                           const TCutOverrides &overrides, TRun &run,
                           const TReferenceCopy *copy = nullptr);

// What the journal calls such a cut: "cut planted .htm,.php".
QString PlantedCutJobName(const TExtensions &extensions);
