/*
 * Holds a page of the site against the file at the same relative path in a second folder, and
 * turns what the page adds into candidates for the cut. Open has to succeed first; Compare then
 * gives a comparison or nothing, and JudgeByReference, which reads no file, sorts its additions by
 * the hosts they name and the overrides. The spans in a comparison are offsets into the decoded
 * text given to Compare, so the judging needs that same text. Threads calling Compare share one
 * tree behind a mutex, while decoding and comparing work on locals outside it.
 */
#include "jobs/ReferenceCopy.h"

#include "fs/Errors.h"
#include "page/Links.h"


TReferenceCopy::TReferenceCopy(std::unique_ptr<TConfinedTree> tree, TPath site)
    : tree_(std::move(tree)), site_(std::move(site)) {}

std::unique_ptr<TReferenceCopy> TReferenceCopy::Open(const TPath &folder, const TPath &site) {
    std::unique_ptr<TConfinedTree> tree = TConfinedTree::Open(folder);
    if (!tree)
        return nullptr;
    int error = 0;
    // The entries are dropped; only the error counts, so that a folder that opens but cannot be
    // listed fails here, not page by page.
    tree->Top().List(StrayTemporaries::Keep, &error);
    if (error != 0)
        return nullptr;
    return std::unique_ptr<TReferenceCopy>(new TReferenceCopy(std::move(tree), site));
}

std::optional<TReferenceComparison> TReferenceCopy::Compare(const TPath &page, const FileText &text,
                                                            const TFileStamp &read) const {
    // Worked out from the names alone, without asking the disk: site /srv/www and page
    // /srv/www/a/b.html give a/b.html.
    const TPath relative = page.lexically_relative(site_);
    // Empty when no relative path exists, as between an absolute and a relative one; a leading
    // ".." means the page lies outside the site.
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    QByteArray bytes;
    try {
        // Held through the reading of the bytes, and released when the try block ends, before the
        // slower decoding.
        const std::lock_guard lock(mutex_);
        TVisit visit = tree_->Reach(relative);
        if (visit.kind != TVisit::Kind::File)
            return std::nullopt;
        bool noFile = false;
        const std::shared_ptr<const TOpenedFile> opened = visit.file->Open(&noFile);
        if (!opened)
            return std::nullopt;
        const TFileStamp stamp = opened->Stamp();
        // Device and inode identify a file whatever path led to it; held against itself, a page
        // would show no additions.
        if (stamp.device == read.device && stamp.inode == read.inode)
            return std::nullopt;
        // What is longer than the page is no page that only adds to it.
        if (stamp.size > read.size)
            return TReferenceComparison{};
        bytes = opened->ReadAll();
    } catch (const EPlatformError &) {
        return std::nullopt;
    }
    // The same signature, and the page's encoding read exactly: else the
    // copy is another encoding of the site, which holds nothing to compare.
    const SignatureReading signature = ReadingBySignature(bytes);
    // Offsets are compared, not encodings: a UTF-8 signature gives 3 and no signature 0, so such a
    // pair is not compared.
    if (signature.bodyOffset != text.bodyOffset)
        return std::nullopt;
    const FileText copy = DecodeFileText(QByteArrayView(bytes).sliced(signature.bodyOffset),
                                         text.encoding, signature.bodyOffset);
    if (copy.fault || copy.holdsNul)
        return std::nullopt;
    return CompareWithReference(text.text, copy.text);
}

namespace {

// Whether `host` is one of `named` or beneath one of them.
bool NamedIn(const QString &host, const QStringList &named) {
    return std::any_of(named.begin(), named.end(), [&](const QString &name) {
        // The dot keeps the match on whole labels: for "b.c", "a.b.c" matches and "ab.c" does not.
        return host == name || host.endsWith(u'.' + name);
    });
}

TReasonKind WhereAdded(TAddition::Place place) {
    switch (place) {
    case TAddition::Place::Start:
        return TReasonKind::NotInCopyAtStart;
    case TAddition::Place::BeforeBodyEnd:
        return TReasonKind::NotInCopyBeforeBodyEnd;
    case TAddition::Place::End:
        break;
    }
    return TReasonKind::NotInCopyAtEnd;
}

Placement PlacementOf(TAddition::Place place) {
    switch (place) {
    case TAddition::Place::Start:
        return Placement::AfterBodyStart;
    case TAddition::Place::BeforeBodyEnd:
        return Placement::BeforeBodyEnd;
    case TAddition::Place::End:
        break;
    }
    return Placement::AfterEnd;
}

} // namespace

TReferenceVerdict JudgeByReference(QStringView page, const TReferenceComparison &comparison,
                                   const TCutOverrides &overrides) {
    TReferenceVerdict verdict;
    for (const TAddition &addition : comparison.additions) {
        const QString text =
            page.sliced(addition.span.start, addition.span.end - addition.span.start).toString();
        TCandidateOutcome outcome{text, addition.hosts, addition.linkKey, false, {}, {}, {}};
        outcome.reasons.append({WhereAdded(addition.place)});
        QStringList keptBy, cutBy;
        for (const QString &host : addition.hosts) {
            if (NamedIn(host, overrides.keepHosts))
                keptBy.append(host);
            if (NamedIn(host, overrides.cutHosts))
                cutBy.append(host);
        }
        // Also true for an empty host list, as all_of is.
        const bool wellKnownOnly =
            std::all_of(addition.hosts.begin(), addition.hosts.end(),
                        [](const QString &host) { return NamedIn(host, WellKnownHosts()); });
        // The order decides: one kept host spares the whole addition, even if another of its hosts
        // is in cutHosts. A cut host matters only where all hosts are well known; one unknown host
        // among them is enough to plant the addition.
        if (!addition.LinksOut()) {
            outcome.reasons.append({TReasonKind::OwnersEdit});
        } else if (!keptBy.isEmpty()) {
            // Said as the evidence says it.
            outcome.reasons.append({.kind = TReasonKind::KeepHost, .hosts = keptBy});
        } else if (wellKnownOnly && cutBy.isEmpty()) {
            outcome.reasons.append(
                {.kind = TReasonKind::WellKnownHostsOnly, .hosts = addition.hosts});
        } else {
            outcome.planted = true;
            outcome.reasons.append({.kind = TReasonKind::LinksTo, .hosts = addition.hosts});
            TCandidate candidate;
            candidate.start = addition.span.start;
            candidate.end = addition.span.end;
            candidate.text = text;
            candidate.placement = PlacementOf(addition.place);
            candidate.hosts = addition.hosts;
            candidate.linkKey = addition.linkKey;
            verdict.planted.push_back(std::move(candidate));
        }
        // Reached by kept and planted additions alike, so outcomes has one entry for each addition
        // and planted only a subset, in the same order.
        verdict.outcomes.push_back(std::move(outcome));
    }
    return verdict;
}
