#pragma once

#include "fs/ByteSource.h"
#include "fs/Files.h"
#include "text/CodePage.h"
#include "text/LineEnds.h"
#include "textfiles/TextFile.h"

#include <QString>

#include <optional>

class QThreadPool;

// Starts the replacement of one file with content produced while it is
// written: ReplaceFileSafely for that file in the program. It calls the
// producer once, or raises its own error without calling it.
using TContentReplacement = std::function<void(const TContentProducer &)>;

// How many bytes of the file one piece of work converts, unless a line or a
// character goes on past that (then the piece goes on to the next place where
// it can be cut). A few pieces are in hand at a time, each at most a few times
// this size once converted, and the new content is written in pieces of at
// most this size.
inline constexpr qsizetype kConversionChunkBytes = qsizetype(1) << 20;

// How a file is cut into pieces and who works them: the run's workers, a few
// pieces ahead, or, without workers, the calling thread one piece at a time.
// `chunkBytes` is kConversionChunkBytes but in tests, which make it small so
// that many pieces are crossed.
struct TPieceWork {
    QThreadPool *workers = nullptr;
    qsizetype chunkBytes = kConversionChunkBytes;
};

// What a file becomes: its encoding, whether a signature goes in front, how
// its line ends are written, and whether a line end is added after a last
// line that has none. The window writes every line followed by CR LF, in
// UTF-8 after its signature or in the legacy code page.
struct TStreamedForm {
    Encoding target = Encoding::Utf8;
    bool signature = true;
    LineEndForm lineEnds = LineEndForm::CrLf;
    bool endWithLineEnd = true;
};
TStreamedForm WindowForm(Encoding target);

// What the folder conversion of one file came to.
enum class TStreamedOutcome {
    NoLines,          // left as it is: no text, so no line to write
    NotText,          // left as it is: a NUL byte outside UTF-16
    AlreadyConverted, // left as it is: the new content would be its very bytes
    Replaced,         // the new content went through `replace`
};

// What one reading of a file's text in pieces tells, for deciding before it
// is converted.
struct TTextFacts {
    bool holdsNul = false;
    bool plainAscii = true;     // no byte outside ASCII
    bool wellFormedUtf8 = true; // (also when it is not read as UTF-8)
    bool onlyCrLf = true;       // no CR and no LF but as the two of CR LF
    bool holdsCr = false;
};

// Gets every byte of a file once, in order, as the pieces pass: for a hash.
using TBytesPassing = std::function<void(QByteArrayView)>;

// Reads `bytes` from `from` (behind a signature) to the end once, in pieces
// as `pieces` says, and tells what the text there holds.
// `passing` (may be empty) is given every byte, those before `from` too.
// With `stopAtNul`, the reading ends at the piece holding a NUL byte: a file
// in UTF-8 or the legacy code page is then no text, whatever follows.
TTextFacts ScanText(const TByteSource &bytes, qint64 from, const TBytesPassing &passing = {},
                    const TPieceWork &pieces = {}, bool stopAtNul = false);

// The folder conversion of one file, from its bytes to its new bytes piece by
// piece, without the text of the whole file, its lines or the new content in
// memory at once, in pieces as `pieces` says. `bytes` is the whole file, read a few pieces
// at a time, not changed until this returns; `facts` are what ScanText told of
// it from `reading.bodyOffset`, or none where NeedsTextFacts says the file
// need not be read for them first; `path` only names the file in errors;
// `reading` tells how its bytes are read. `form.target` is
// Encoding::Utf8 or Encoding::Legacy, and only UTF-8 has a signature.
//
// The outcome is the one of reading the file into lines and writing them in
// `form`, to the byte and to the word of every error:
// - NoLines or NotText, and `replace` is never called, when the file has no
//   lines (no whole character, or ill-formed UTF-8 behind the UTF-8
//   signature) or holds a NUL byte outside UTF-16. That is known before
//   anything starts, but for a NUL byte in a file given without its facts:
//   that is found while converting, ahead of any error, and `replace` drops
//   what was written.
// - EConvertError when the bytes are no exact text of their encoding (the
//   first bad bytes in the file, with their offset counted from the file's
//   first byte), when a character has no code in `target` (the first such
//   one, with its line and column), or when text without a signature would
//   begin with a signature's bytes; the first of these in that order, as
//   before. Such an error may be found after writing began: it is raised
//   through `replace`, which drops what was written.
// - AlreadyConverted, and `replace` is never called, when the file is in
//   `form` already: its text is still checked.
// - otherwise Replaced, once `replace` returned, having written the new
//   content.
// When `replace` fails before all of the content was produced (a read-only
// file, a full disk), the rest of the file is still checked and a conversion
// error found there is raised in its place, since that error came first
// before; else the failure of `replace` is passed on. A dry run passes a
// `replace` that hands the producer a writer which drops what it is given.
//
// `shownText` (may be null) is cleared first; whenever the whole file was
// exact text with lines, also when writing it is then refused for a
// character or a look-alike signature, it is given the start of the new text
// (every line followed by CR LF), at most `shownCharacters` characters of it,
// for a face to show; only for the window's form.
TStreamedOutcome ConvertFileStreamed(const TPath &path, const TByteSource &bytes,
                                     const SignatureReading &reading,
                                     const std::optional<TTextFacts> &facts,
                                     const TStreamedForm &form, const TContentReplacement &replace,
                                     QString *shownText, qsizetype shownCharacters,
                                     const TPieceWork &pieces = {});
// Whether a file read as `reading` must be scanned before it is converted to
// `form`: where it may be in that form already, or be no text for being
// ill-formed UTF-8. Elsewhere the facts tell only whether a NUL byte makes it
// no text, which the conversion finds on its way, sparing a reading of the
// whole file before the first byte is written.
bool NeedsTextFacts(const SignatureReading &reading, const TStreamedForm &form);
// The same, of bytes in memory, scanned first only where that is needed.
TStreamedOutcome ConvertFileStreamed(const TPath &path, QByteArrayView bytes,
                                     const SignatureReading &reading, const TStreamedForm &form,
                                     const TContentReplacement &replace, QString *shownText,
                                     qsizetype shownCharacters, const TPieceWork &pieces = {});
// The window's conversion: read by signature, written in WindowForm(target).
TStreamedOutcome ConvertFileStreamed(const TPath &path, QByteArrayView bytes, Encoding target,
                                     const TContentReplacement &replace, QString *shownText,
                                     qsizetype shownCharacters, const TPieceWork &pieces = {});
