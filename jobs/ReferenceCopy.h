#pragma once

#include "fs/ConfinedTree.h"
#include "jobs/Run.h"
#include "page/AgainstReference.h"
#include "page/Evidence.h"
#include "textfiles/TextFile.h"

#include <memory>
#include <mutex>
#include <optional>

// A clean copy of the site the cut holds each page against (cut
// --reference): the CMS release it was installed from, a backup, a checkout,
// laid out as the site is. It is read as the site is, through a confined
// tree of its own: links inside it are followed only while they stay inside
// it, and nothing in it is ever written, not even a temporary file a killed
// run left there.
class TReferenceCopy {
public:
    // The copy in `folder` of the site in `site`; null when `folder` is no
    // folder, or cannot be opened or listed.
    static std::unique_ptr<TReferenceCopy> Open(const TPath &folder, const TPath &site);

    // The page at `page` (a path beneath the site's folder, as the walk met
    // it) held against the file at the same place in the copy, decoded as
    // the page was. None where the copy holds no such file, or it cannot be
    // read, or it is the page itself (a link, a bind mount), or it does not
    // decode in the page's encoding exactly: the evidence decides that page.
    std::optional<TReferenceComparison> Compare(const TPath &page, const FileText &text,
                                                const TFileStamp &read) const;

private:
    TReferenceCopy(std::unique_ptr<TConfinedTree> tree, TPath site);
    // The tree's folders are met one at a time; workers wait for each other.
    mutable std::mutex mutex_;
    std::unique_ptr<TConfinedTree> tree_;
    TPath site_;
};

// What the copy decides of a page that only adds to it: the additions that
// link out are planted, unless --keep-host names one of their hosts, or all
// of them are hosts sites link on their own account (WellKnownHosts) and
// --cut-host names none; every other addition is the owner's own edit.
// Each addition as a candidate for the cut (`planted`) and as the report
// tells it, in the order they stand.
struct TReferenceVerdict {
    std::vector<TCandidate> planted;
    std::vector<TCandidateOutcome> outcomes;
};
TReferenceVerdict JudgeByReference(QStringView page, const TReferenceComparison &comparison,
                                   const TCutOverrides &overrides);
