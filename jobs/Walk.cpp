#include "jobs/Walk.h"

#include "fs/ConfinedTree.h"
#include "fs/FolderSearch.h"

#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <optional>
#include <set>

#include <cerrno>

namespace {

bool Matches(const TPath &file, const TExtensions &extensions) {
    static const TPath::string_type anyFile = TPath(".*").native();
    const TPath::string_type ext = ExtractFileExt(file);
    for (const TPath::string_type &wanted : extensions)
        if (wanted == anyFile || SameExtension(ext, wanted))
            return true;
    return false;
}

// The decision for a link leading outside the picked folder: it is listed
// like any file, and neither read nor replaced.
void LeaveAlone(TTreeFile &, TDecision &) {}

struct Walker {
    TConfinedTree &tree;
    bool recursive;
    const TExtensions &extensions;
    TRun &run;
    const TDecide &decide;
    TFileList visited;
    std::set<std::pair<std::uintmax_t, std::uintmax_t>> walked; // by FolderId, with eachFolderOnce
    // With eachFolderOnce, the links to files met, by their paths beneath the
    // picked folder, visited once the walk knows which folders it walked.
    struct LinkedFile {
        TPath path;
        FolderId folder;
        TPath::string_type name;
    };
    std::vector<LinkedFile> linkedFiles;
    bool linksWait = true;

    // A folder the walk is inside: its entries, listed when it was entered,
    // and how far the walk is through them. The walk keeps one for each
    // folder on its way, on a stack of its own instead of the thread's: a
    // tree may be deeper than any thread's stack.
    struct Level {
        std::optional<TTreeFolder> entered; // null for the folder the walk starts in
        TTreeFolder *folder = nullptr;
        std::vector<TTreeEntry> entries;
        std::size_t next = 0;
        int listError = 0;
    };

    void List(Level &level) {
        std::vector<TPath::string_type> leftovers;
        const bool dryRun = run.Options().dryRun;
        level.entries =
            level.folder->List(dryRun ? StrayTemporaries::Keep : StrayTemporaries::Remove,
                               &level.listError, &leftovers);
        if (leftovers.empty())
            return;
        const TPath folder = level.folder->Path();
        for (const TPath::string_type &leftover : leftovers)
            run.Sink().Leftover(folder / leftover, !dryRun);
    }

    // An entry the run has no business with is passed over on its listing
    // alone; the others are visited as they are now, so that a page replaced
    // by a folder after the listing is walked as a folder. Where the run
    // leaves opening a page to its workers, they find that, and the page is
    // visited again at its turn (Revisit). Each folder is walked when it is
    // met, before the entries after it. The levels live in a deque: a folder
    // entered refers to the one it was entered from, which must not move.
    void Walk(TTreeFolder &start) {
        FirstWay(start.Id());
        std::deque<Level> levels;
        levels.push_back({std::nullopt, &start, {}});
        List(levels.back());
        while (!levels.empty()) {
            Level &level = levels.back();
            if (level.next == level.entries.size()) {
                if (Lost(level.listError))
                    run.PassOver(level.folder->Path(), level.listError);
                levels.pop_back();
                continue;
            }
            const TTreeEntry &entry = level.entries[level.next++];
            run.Sink().Step();
            if (run.Sink().Stopping())
                return;
            if (entry.type == EntryType::Folder && !recursive)
                continue;
            const bool matches = Matches(TPath(entry.name), extensions);
            const bool mayBeFolder =
                entry.type == EntryType::Folder || entry.type == EntryType::Link;
            if (!matches && !(recursive && mayBeFolder))
                continue;
            TVisit visit = level.folder->Visit(entry, run.Opening());
            if (visit.kind != TVisit::Kind::Folder) {
                Take(std::move(visit), matches);
                continue;
            }
            if (!recursive || !FirstWay(visit.folder->Id()))
                continue;
            Level &inner = levels.emplace_back();
            inner.entered.emplace(std::move(*visit.folder));
            inner.folder = &*inner.entered;
            List(inner);
        }
    }

    // What a visit found, other than a folder met by the walk itself.
    void Take(TVisit visit, bool matches) {
        switch (visit.kind) {
        case TVisit::Kind::Folder:
            if (recursive && FirstWay(visit.folder->Id()))
                Walk(*visit.folder);
            break;
        case TVisit::Kind::File:
        case TVisit::Kind::Outside:
            if (!matches)
                break;
            if (visit.targetFolder && linksWait && run.Options().eachFolderOnce) {
                linkedFiles.push_back(
                    {InTree(visit.path), *visit.targetFolder, std::move(visit.targetName)});
                break;
            }
            run.Submit(std::move(*visit.file),
                       visit.kind == TVisit::Kind::File ? decide : TDecide(LeaveAlone));
            visited.push_back(std::move(visit.path));
            if (!run.Options().listVisited)
                ForgetThoseInPlace();
            break;
        case TVisit::Kind::Closed:
            if (Lost(visit.error))
                run.PassOver(visit.path, visit.error);
            break;
        case TVisit::Kind::Repeated: // a link leading back: not entered again
            break;
        }
    }

    // A page that became a folder or a link since its folder was listed, met
    // again by its path beneath the picked folder, in the place it had: what
    // it holds now comes where it was in the list, before the files visited
    // after it.
    void Revisit(const TPath &page) {
        // It is among the last ones listed: only the files in flight behind
        // it came after it.
        const auto at = std::find(visited.rbegin(), visited.rend(), page);
        TFileList after;
        if (at != visited.rend()) {
            after.assign(at.base(), visited.end());
            visited.erase(std::prev(at.base()), visited.end());
        }
        TConfinedTree::TWay way;
        Take(tree.Reach(InTree(page), &way), true);
        visited.insert(visited.end(), after.begin(), after.end());
    }

    // Keeps of the list only what a revisit may look for: the files not in
    // place yet, with room for the pages being visited again, one for each
    // revisit inside another. Trimmed once it is twice that, so that each
    // file is moved once or twice.
    void ForgetThoseInPlace() {
        constexpr std::size_t kRevisitsInside = 64;
        const std::size_t kept = run.FilesNotInPlace() + kRevisitsInside;
        if (visited.size() > 2 * kept)
            visited.erase(visited.begin(), visited.end() - std::ptrdiff_t(kept));
    }

    // A link to a file is visited as a file of its own only where the walk
    // did not meet that file by its own name: in a folder it did not walk,
    // or under a name it does not take. A page is one page, however many
    // links lead to it, so that a preview counts what its run changes.
    void VisitLinkedFiles() {
        linksWait = false;
        for (const LinkedFile &link : linkedFiles) {
            if (run.Sink().Stopping())
                return;
            if (walked.count({link.folder.device, link.folder.index}) != 0 &&
                Matches(TPath(link.name), extensions))
                continue;
            Take(tree.Reach(link.path), true);
        }
    }

    // `path`, met by the walk, as names beneath the picked folder.
    TPath InTree(const TPath &path) const {
        return TPath(path.native().substr(tree.Top().Path().native().size()));
    }

    bool FirstWay(const FolderId &id) {
        return !run.Options().eachFolderOnce || walked.emplace(id.device, id.index).second;
    }

    // A folder gone since it was listed is no loss; any other failure is.
    static bool Lost(int errorNumber) { return errorNumber != 0 && errorNumber != ENOENT; }
};

} // namespace

QString ExtensionList(const TExtensions &extensions) {
    QStringList names;
    for (const TPath::string_type &extension : extensions)
        names.append(DisplayPath(TPath(extension)));
    return names.join(u',');
}

TFileList WalkFolder(const TPath &folder, bool recursive, const TExtensions &extensions, TRun &run,
                     const TDecide &decide) {
    const std::unique_ptr<TConfinedTree> tree = TConfinedTree::Open(NormaliseFolderPath(folder));
    if (!tree) {
        run.Finish();
        return {};
    }
    Walker walker{*tree, recursive, extensions, run, decide, {}, {}, {}};
    run.Opened(tree->Top());
    run.RevisitWith([&walker](const TPath &page) { walker.Revisit(page); });
    const auto forget = qScopeGuard([&run] { run.RevisitWith(nullptr); });
    try {
        walker.Walk(tree->Top());
        walker.VisitLinkedFiles();
        run.Finish();
    } catch (...) {
        // The decisions in flight use what `decide` refers to, which the
        // caller's frame may hold: no worker outlives this walk.
        run.Abandon();
        throw;
    }
    return std::move(walker.visited);
}
