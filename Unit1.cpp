#include "Unit1.h"

#include "Application.h"
#include "ui_Unit1.h"

namespace {

// The hidden link planted on the last line of a page starts with this.
constexpr QStringView blacklink = u"<a";

const QByteArrayView kUtf8Signature("\xEF\xBB\xBF", 3);

bool MatchesExtension(const TPath &file, const TPath::string_type &FileExt) {
    static const TPath::string_type anyFile = TPath(".*").native();
    return FileExt == anyFile || SameExtension(ExtractFileExt(file), FileExt);
}

// What LoadUTFFile decodes: the body behind the UTF-8 signature (the whole
// file without ReadHeader), or nothing when the file is missing or unsigned.
FileBytes LoadUTFBytes(const TPath &FileName, bool ReadHeader) {
    if (!FileExists(FileName))
        return {{}, Encoding::Utf8};
    QByteArray MemStream = ReadWholeFile(FileName);
    if (!ReadHeader)
        return {std::move(MemStream), Encoding::Utf8};
    if (!MemStream.startsWith(kUtf8Signature))
        return {{}, Encoding::Utf8};
    return {std::move(MemStream), Encoding::Utf8, kUtf8Signature.size()};
}

} // namespace

// The folders a walk is inside, innermost first, so that a link leading back
// to one of them is not entered again.
struct TForm1::FolderChain {
    FolderId id;
    const FolderChain *outer;
};

TForm1::TForm1(QWidget *parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    Memo1 = ui_->Memo1;
    RadioButton1 = ui_->RadioButton1;
    RadioButton2 = ui_->RadioButton2;
    ListBox1 = ui_->ListBox1;
    memo1Lines_ = new TMemoLines(Memo1);
}

TForm1::~TForm1() = default;

FileText LoadUTFFile(const TPath &FileName, bool ReadHeader) {
    return DecodeFileBytes(LoadUTFBytes(FileName, ReadHeader));
}

void SaveUTFFile(const TPath &FileName, const QString &S, bool WriteHeader) {
    if (S.isEmpty())
        return;
    WriteTextFile(FileName, S, Encoding::Utf8, WriteHeader);
}

QStringView Before(QStringView Src, QStringView S) {
    const qsizetype at = S.indexOf(Src);
    return at < 0 ? QStringView() : S.first(at);
}

void TForm1::FindBlackLink(const TPath &FilePath) {
    Memo1Lines().Clear();
    const bool utf8Mode = RadioButton1->isChecked();
    const FileBytes file =
        utf8Mode ? LoadUTFBytes(FilePath, true) : ReadBytesBySignature(FilePath);
    // Most pages carry no link: their last line is looked at in its bytes, and
    // only a page whose last line may hold one is decoded whole.
    if (!LastLineMayContain(file, blacklink))
        return;
    const TLineList tmplist(DecodeFileBytes(file));
    if (tmplist.Count() == 0 || !tmplist.Last().contains(blacklink) || !tmplist.IsText())
        return;
    tmplist.RequireExact(FilePath);
    for (qsizetype i = 0; i + 1 < tmplist.Count(); ++i)
        Memo1Lines().Add(tmplist[i]);
    Memo1Lines().Add(Before(blacklink, tmplist.Last()));
    if (utf8Mode)
        SaveUTFFile(FilePath, Memo1Lines().Text(), true);
    else
        WriteTextFile(FilePath, Memo1Lines().Text(), Encoding::Legacy, false);
}

void TForm1::convertcode(const TPath &FilePath, const QString &cvcode) {
    Memo1Lines().Clear();
    const TLineList tmplist = LoadLinesBySignature(FilePath);
    if (tmplist.Count() == 0 || !tmplist.IsText())
        return;
    tmplist.RequireExact(FilePath);
    Memo1Lines().AddAll(tmplist);
    if (cvcode == u"utf8")
        SaveUTFFile(FilePath, Memo1Lines().Text(), true);
    else
        WriteTextFile(FilePath, Memo1Lines().Text(), Encoding::Legacy, false);
}

// Both walks visit a folder alike: the window handles its pending events
// before every entry, and whether an entry is a folder is asked afresh of the
// path, following links.
template <class OnFolder, class OnFile>
void TForm1::VisitFolder(const TPath &folder, OnFolder onFolder, OnFile onFile) {
    FolderSearch sch;
    if (!sch.FindFirst(folder))
        return;
    do {
        TApplication::ProcessMessages();
        const TPath::string_type &name = sch.Name();
        if (name == TPath(".").native() || name == TPath("..").native())
            continue;
        const TPath entry(folder.native() + name);
        if (DirectoryExists(entry))
            onFolder(entry);
        else
            onFile(entry);
    } while (sch.FindNext());
}

TFileList TForm1::MakeFileList(const TPath &Path, const QString &FileExt) {
    return WalkForLinks(Path, PathFromText(FileExt).native(), nullptr);
}

TFileList TForm1::WalkForLinks(const TPath &Path, const TPath::string_type &FileExt,
                               const FolderChain *inside) {
    TFileList result;
    const TPath folder = NormaliseFolderPath(Path);
    const std::optional<FolderId> id = IdentifyFolder(folder);
    if (!id || !DirectoryExists(folder))
        return result;
    for (const FolderChain *outer = inside; outer; outer = outer->outer)
        if (outer->id == *id)
            return result;
    const FolderChain here{*id, inside};
    VisitFolder(
        folder,
        [&](const TPath &subfolder) {
            TFileList found = WalkForLinks(subfolder, FileExt, &here);
            result.insert(result.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
        },
        [&](const TPath &file) {
            if (!MatchesExtension(file, FileExt))
                return;
            result.push_back(file);
            FindBlackLink(file);
        });
    return result;
}

TFileList TForm1::ConvertFileList(const TPath &Path, const QString &FileExt,
                                  const QString &cvcode) {
    TFileList result;
    const TPath folder = NormaliseFolderPath(Path);
    if (!DirectoryExists(folder))
        return result;
    const TPath::string_type ext = PathFromText(FileExt).native();
    VisitFolder(
        folder, [](const TPath &) {},
        [&](const TPath &file) {
            if (!MatchesExtension(file, ext))
                return;
            result.push_back(file);
            convertcode(file, cvcode);
        });
    return result;
}
