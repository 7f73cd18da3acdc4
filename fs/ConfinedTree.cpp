// What the confined tree does the same on every system: the folders' and
// files' plain parts, and the replacement in one go as the two steps run
// back to back.
#include "fs/ConfinedTree.h"

TConfinementTestSeams gConfinementTestSeams;

TTreeFolder::TTreeFolder(TTreeFolder &&other) noexcept = default;

TTreeFolder::TTreeFolder(TConfinedTree &tree, const TTreeFolder *outer, TPath path,
                         std::string inTree, FolderId id, std::shared_ptr<TFolderHandle> handle)
    : tree_(&tree), outer_(outer), path_(std::move(path)), inTree_(std::move(inTree)), id_(id),
      handle_(std::move(handle)) {}

TTreeFolder::~TTreeFolder() = default;

TVisit TTreeFolder::Visit(const TTreeEntry &entry) {
    return Meet(entry.name, entry.type);
}

void TTreeFile::Replace(std::initializer_list<QByteArrayView> parts) {
    Replace(ContentOf(parts));
}

void TTreeFile::Replace(const TContentProducer &produce) {
    Prepare(produce).Commit();
}
