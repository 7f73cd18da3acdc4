#pragma once

// Errors in the text files layer: those of the files layer (fs/Errors.h),
// and EConvertError where a file's content cannot be carried over exactly,
// with the path and where it stopped (UndecodableBytesError, NoCodeError)
// as data, which the faces word. A misuse is a std::logic_error.

#include "fs/ConfinedTree.h"
#include "fs/Errors.h"
#include "fs/Files.h"
#include "text/CodePage.h"

#include <vector>

// A file's bytes turned into text, with what is needed to tell whether that
// text may ever be written back.
struct FileText {
    QString text;
    Encoding encoding = Encoding::Legacy;
    qsizetype bodyOffset = 0;         // bytes of signature in front of the text
    std::optional<DecodeFault> fault; // set when the text is not exact
    bool holdsNul = false;            // a NUL byte outside UTF-16: not a text file
};

// Decodes `bytes` (the file's bytes after `bodyOffset` bytes of signature).
FileText DecodeFileText(QByteArrayView bytes, Encoding encoding, qsizetype bodyOffset);

// A file's bytes with the encoding chosen for them, not decoded yet, so that
// a caller can look at them before paying for the whole text.
struct FileBytes {
    QByteArray bytes; // the whole file, signature included
    Encoding encoding = Encoding::Legacy;
    qsizetype bodyOffset = 0; // bytes of signature in front of the text
    bool strict = false;      // a text that is not exact reads as empty text
};

// The text of `file`.
FileText DecodeFileBytes(const FileBytes &file);

// Where the last line of `body` lies, its line end left out, for an encoding
// whose bytes CR and LF are never part of another character
// (AsciiBytesStandAlone). Empty at the end of `body` when it has no line.
struct TByteSpan {
    qsizetype start = 0, end = 0;
};
TByteSpan LastLineInBytes(QByteArrayView body);

// False only when the last line of the text of `file` certainly does not
// contain `ascii` (ASCII characters only). Where the encoding lets lines and
// ASCII characters be found in the bytes, the last line is looked for there,
// without decoding anything; elsewhere the answer is always true.
bool LastLineMayContain(const FileBytes &file, QStringView ascii);

// How a file's bytes are read, chosen by their signature.
struct SignatureReading {
    Encoding encoding = Encoding::Legacy;
    qsizetype bodyOffset = 0; // bytes of signature in front of the text
    bool strict = false;      // a text that is not exact reads as empty text
};
SignatureReading ReadingBySignature(QByteArrayView bytes);

// How a file without a signature is read: as the legacy code page (the
// window's rule), as UTF-8 when it is well-formed UTF-8 and else as the
// legacy code page, or always as one of them. A signature always decides.
enum class SourceChoice { BySignature, Auto, Legacy, Utf8 };
SignatureReading ReadingOf(QByteArrayView bytes, SourceChoice choice);
// The same for a file read in pieces: `front` holds its first bytes (those of
// a signature at least), `wellFormedUtf8` tells of all of them.
SignatureReading ReadingOf(QByteArrayView front, bool wellFormedUtf8, SourceChoice choice);

// True when `bytes` hold no signature and no byte outside ASCII: the same
// text in UTF-8 and in the legacy code page.
bool IsPlainAscii(QByteArrayView bytes);

// Reads a file choosing its encoding by its signature: EF BB BF is UTF-8,
// FF FE UTF-16LE, FE FF UTF-16BE, anything else the legacy code page. UTF-8
// is read strictly: ill-formed UTF-8 gives empty text. Raises EFOpenError.
FileText ReadFileBySignature(const TPath &path);
// The same file before decoding; given `stamp`, the stamp of the file read.
FileBytes ReadBytesBySignature(const TPath &path, TFileStamp *stamp = nullptr);
FileBytes ReadBytesBySignature(TTreeFile &file, TFileStamp *stamp = nullptr);
// A file's bytes, already read, as ReadBytesBySignature takes them.
FileBytes BytesBySignature(QByteArray bytes);

// A text split into lines: a line ends at CR LF, a lone CR or a lone LF; a
// line end at the very end adds no empty line; empty text has no lines.
// The lines are views into the text the list holds.
class TLineList {
public:
    TLineList() = default;
    explicit TLineList(FileText file);

    qsizetype Count() const { return qsizetype(lines_.size()); }
    QStringView operator[](qsizetype index) const;
    QStringView Last() const { return (*this)[Count() - 1]; }

    // True unless the file holds a NUL byte (UTF-16 aside): such a file is
    // never rewritten.
    bool IsText() const { return !file_.holdsNul; }

    // Raises EConvertError, naming `path`, the bad bytes and their offset,
    // unless every byte of the file became exactly one character.
    void RequireExact(const TPath &path) const;

    // True when the text already is every line followed by CR LF, so that it
    // can stand for the text of its lines without being rebuilt.
    bool IsCanonical() const;
    const QString &Text() const { return file_.text; }

private:
    struct Span {
        qsizetype start, length;
    };
    FileText file_;
    std::vector<Span> lines_;
};

// The lines of a file read by its signature.
TLineList LoadLinesBySignature(const TPath &path);

// Writes `text` to `path` in `encoding`, after the UTF-8 signature when
// `signature` is true, through ReplaceFileSafely. A character the encoding
// cannot carry raises EConvertError naming it, its line and column, and the
// file is left as it was.
void WriteTextFile(const TPath &path, QStringView text, Encoding encoding, bool signature);

// The bytes WriteTextFile would write, or the same EConvertError; nothing is
// written.
QByteArray EncodeTextForFile(const TPath &path, QStringView text, Encoding encoding,
                             bool signature);

// The refusals of a conversion that would not be exact, as the user reads them
// (each names `path` and says that the file was left unchanged):
// the bytes of `fault` in the text after `bodyOffset` bytes of signature are
// no character of `encoding`;
EConvertError UndecodableBytesError(const TPath &path, const DecodeFault &fault,
                                    qsizetype bodyOffset, Encoding encoding);
// `character`, at `line` and `column` (both from 1, columns in characters),
// has no code in `encoding`.
EConvertError NoCodeError(const TPath &path, char32_t character, qsizetype line, qsizetype column,
                          Encoding encoding);
// Raises EConvertError when `start`, the first bytes (at least three, or all)
// of a text written in `encoding` without signature, begin like a signature,
// so that the file would read back as other text.
void RefuseSignatureLookalike(const TPath &path, QByteArrayView start, Encoding encoding);
