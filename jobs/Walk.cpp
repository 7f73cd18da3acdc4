#include "jobs/Walk.h"

#include "fs/ConfinedTree.h"
#include "fs/FolderSearch.h"

#include <QScopeGuard>
#include <QStringList>

#include <algorithm>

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

    // An entry the run has no business with is passed over on its listing
    // alone; the others are visited as they are now, so that a page replaced
    // by a folder after the listing is walked as a folder. Where the run
    // leaves opening a page to its workers, they find that, and the page is
    // visited again at its turn (Revisit).
    void Walk(TTreeFolder &folder) {
        int listError = 0;
        std::vector<TPath::string_type> leftovers;
        const bool dryRun = run.Options().dryRun;
        const std::vector<TTreeEntry> entries = folder.List(
            dryRun ? StrayTemporaries::Keep : StrayTemporaries::Remove, &listError, &leftovers);
        for (const TPath::string_type &leftover : leftovers)
            run.Sink().Leftover(folder.Path() / leftover, !dryRun);
        for (const TTreeEntry &entry : entries) {
            run.Sink().Step();
            if (entry.type == EntryType::Folder && !recursive)
                continue;
            const bool matches = Matches(TPath(entry.name), extensions);
            const bool mayBeFolder =
                entry.type == EntryType::Folder || entry.type == EntryType::Link;
            if (!matches && !(recursive && mayBeFolder))
                continue;
            Take(folder.Visit(entry, run.Opening()), matches);
        }
        PassOver(folder.Path(), listError);
    }

    void Take(TVisit visit, bool matches) {
        switch (visit.kind) {
        case TVisit::Kind::Folder:
            if (recursive)
                Walk(*visit.folder);
            break;
        case TVisit::Kind::File:
        case TVisit::Kind::Outside:
            if (!matches)
                break;
            run.Submit(std::move(*visit.file),
                       visit.kind == TVisit::Kind::File ? decide : TDecide(LeaveAlone));
            visited.push_back(std::move(visit.path));
            break;
        case TVisit::Kind::Closed:
            PassOver(visit.path, visit.error);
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
        const TPath::string_type &top = tree.Top().Path().native();
        TConfinedTree::TWay way;
        Take(tree.Reach(TPath(page.native().substr(top.size())), &way), true);
        visited.insert(visited.end(), after.begin(), after.end());
    }

    // A folder gone since it was listed is no loss; any other failure is.
    void PassOver(const TPath &folder, int errorNumber) {
        if (errorNumber != 0 && errorNumber != ENOENT)
            run.PassOver(folder, errorNumber);
    }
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
    Walker walker{*tree, recursive, extensions, run, decide, {}};
    run.Opened(tree->Top());
    run.RevisitWith([&walker](const TPath &page) { walker.Revisit(page); });
    const auto forget = qScopeGuard([&run] { run.RevisitWith(nullptr); });
    try {
        walker.Walk(tree->Top());
        run.Finish();
    } catch (...) {
        // The decisions in flight use what `decide` refers to, which the
        // caller's frame may hold: no worker outlives this walk.
        run.Abandon();
        throw;
    }
    return std::move(walker.visited);
}
