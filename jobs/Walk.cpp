#include "Walk.h"

#include "FolderSearch.h"

namespace {

bool Matches(const TPath &file, const TExtensions &extensions) {
    static const TPath::string_type anyFile = TPath(".*").native();
    const TPath::string_type ext = ExtractFileExt(file);
    for (const TPath::string_type &wanted : extensions)
        if (wanted == anyFile || SameExtension(ext, wanted))
            return true;
    return false;
}

// The folders a walk is inside, innermost first, so that a link leading back
// to one of them is not entered again.
struct FolderChain {
    FolderId id;
    const FolderChain *outer;
};

struct Walker {
    bool recursive;
    const TExtensions &extensions;
    TRun &run;
    const TDecide &decide;
    TFileList visited;

    // Whether an entry is a folder is asked afresh of its path, following
    // links, so that a page replaced by a folder after the listing is walked
    // as a folder.
    void Walk(const TPath &path, const FolderChain *inside) {
        const TPath folder = NormaliseFolderPath(path);
        const std::optional<FolderId> id = IdentifyFolder(folder);
        if (!id || !DirectoryExists(folder))
            return;
        for (const FolderChain *outer = inside; outer; outer = outer->outer)
            if (outer->id == *id)
                return;
        const FolderChain here{*id, inside};
        FolderSearch sch;
        if (!sch.FindFirst(folder))
            return;
        static const TPath::string_type self = TPath(".").native(), parent = TPath("..").native();
        do {
            run.Sink().Step();
            const TPath::string_type &name = sch.Name();
            if (name == self || name == parent)
                continue;
            TPath entry(folder.native() + name);
            if (DirectoryExists(entry)) {
                if (recursive)
                    Walk(entry, &here);
            } else if (Matches(entry, extensions)) {
                run.Submit(entry, decide);
                visited.push_back(std::move(entry));
            }
        } while (sch.FindNext());
    }
};

} // namespace

TFileList WalkFolder(const TPath &folder, bool recursive, const TExtensions &extensions, TRun &run,
                     const TDecide &decide) {
    Walker walker{recursive, extensions, run, decide, {}};
    walker.Walk(folder, nullptr);
    run.Finish();
    return std::move(walker.visited);
}
