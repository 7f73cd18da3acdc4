// What the confined tree does the same on every system: the folders' and
// files' plain parts, and the replacement in one go as the two steps run
// back to back.
#include "fs/ConfinedTree.h"

#include <cerrno>
#include <vector>

// Builds a folder's path from the chain of outer_ pointers, finds an entry by a path of names, and
// reads or replaces a file whole. Those pointers are raw, so an outer folder must keep its address
// while an inner one is in use. Reach goes down by Visit, one name at a time; an open error met
// there can travel inside the file and is raised when the file is read.
TTreeFolder::TTreeFolder(TTreeFolder &&other) noexcept = default;

TTreeFolder::TTreeFolder(TConfinedTree &tree, const TTreeFolder *outer, TPath::string_type name,
                         FolderId id, std::shared_ptr<TFolderHandle> handle)
    : tree_(&tree), outer_(outer), name_(std::move(name)), id_(id), handle_(std::move(handle)) {}

TTreeFolder::~TTreeFolder() = default;

TPath TTreeFolder::Path() const {
    return TPath(PathText());
}

// Collects names from the inside out, then appends them in reverse. The top's name already ends in
// a separator: "/data/" with folders "a" and "b" inside gives "/data/a/b/".
TPath::string_type TTreeFolder::PathText() const {
    std::vector<const TTreeFolder *> way;
    for (const TTreeFolder *at = this; at->outer_; at = at->outer_)
        way.push_back(at);
    const TTreeFolder *top = way.empty() ? this : way.back()->outer_;
    TPath::string_type path = top->name_;
    for (auto at = way.rbegin(); at != way.rend(); ++at) {
        path += (*at)->name_;
        path += TPath::preferred_separator;
    }
    return path;
}

TTreeFile TTreeFolder::Unopened(const TPath::string_type &name, int error,
                                std::shared_ptr<TFolderHandle> holder) const {
    TTreeFile::Place place;
    place.holder = std::move(holder);
    place.name = name;
    place.openError = error;
    return TTreeFile(TPath(PathText() + name), TTreeFile::NewState(std::move(place)));
}

TTreeFile::TTreeFile(TPath path, StatePtr state)
    : path_(std::move(path)), state_(std::move(state)) {}
TTreeFile::TTreeFile(TTreeFile &&) noexcept = default;
TTreeFile &TTreeFile::operator=(TTreeFile &&) noexcept = default;
TTreeFile::~TTreeFile() = default;

TTreeFile TTreeFile::AtPath(const TPath &path) {
    Place place;
    place.atPath = true;
    return TTreeFile(path, NewState(std::move(place)));
}

QByteArray TTreeFile::Read(bool *noFile, TFileStamp *stamp) {
    const std::shared_ptr<const TOpenedFile> opened = Open(noFile);
    // Null means Open has set noFile; other failures have already thrown.
    if (!opened)
        return {};
    if (stamp)
        *stamp = opened->Stamp();
    return opened->ReadAll();
}

void TTreeFile::Replace(std::initializer_list<QByteArrayView> parts) {
    Replace(ContentOf(parts));
}

void TTreeFile::Replace(const TContentProducer &produce) {
    Prepare(produce).Commit();
}

TVisit TConfinedTree::Reach(const TPath &path, TWay *way) {
    const auto closed = [&](int error) {
        return TVisit{TVisit::Kind::Closed, top_->Path() / path, std::nullopt, std::nullopt, error};
    };
    std::vector<TPath::string_type> names;
    for (const TPath &part : path.relative_path())
        if (!part.empty())
            names.push_back(part.native());
    if (path.has_root_path() || names.empty())
        return closed(EXDEV);
    // Checked for the whole path before the first folder is entered.
    for (const TPath::string_type &name : names)
        if (TPath(name) == TPath(".") || TPath(name) == TPath(".."))
            return closed(EXDEV);
    // Each folder entered stays where the next one's walk back to it expects.
    const bool folderWanted = way != nullptr;
    TWay ownWay;
    if (!way)
        way = &ownWay;
    TTreeFolder *folder = top_.get();
    // Needs no end condition: at the last name every case returns.
    for (std::size_t at = 0;; ++at) {
        // The type is only a guess; the visit opens the entry and finds a folder or a link by
        // itself.
        TVisit visit = folder->Visit({names[at], EntryType::File});
        const bool last = at + 1 == names.size();
        switch (visit.kind) {
        case TVisit::Kind::File:
            if (last)
                return visit;
            // A name that is gone also comes back as a File, so it ends here too.
            return closed(ENOTDIR);
        case TVisit::Kind::Outside:
            return visit;
        case TVisit::Kind::Closed:
            return closed(visit.error);
        case TVisit::Kind::Repeated:
            if (last && folderWanted)
                return visit;
            return closed(last ? EISDIR : ENOENT);
        case TVisit::Kind::Folder:
            if (last && folderWanted)
                return visit;
            if (last)
                return closed(EISDIR);
            // Held by pointer, so the folder stays put when the vector grows; the next folder's
            // outer_ points to it.
            way->push_back(std::make_unique<TTreeFolder>(std::move(*visit.folder)));
            folder = way->back().get();
            break;
        }
    }
}
