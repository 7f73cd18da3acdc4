#pragma once

#include "jobs/Walk.h"
#include "textfiles/TextFile.h"

// How a cut reads and writes a page.
enum class CutMode {
    Utf8,    // UTF-8 behind its signature; written back as UTF-8 with signature
    Unicode, // read by its signature; written in the legacy code page
    Keep,    // only the link's bytes go; encoding, signature and line ends stay
};

// Cuts the link off the last line of one page: from the first "<a" of that
// line to its end. In Utf8 and Unicode modes the page's new lines are left in
// the run's work buffer.
TFileOutcome CutLink(const TPath &file, CutMode mode, TRun &run);

// What the journal calls a cut: "cut .htm,.php utf8".
QString CutJobName(const TExtensions &extensions, CutMode mode);

// A page bigger than this is cut in pieces: its last line is read from the
// end of the file, and its front goes over without being held whole (in Keep
// mode, and where it is already as it would be written, copied by the system
// without being read twice). Its outcome is the one of the page read whole,
// but for a NUL byte in front of the last line of a page whose last line
// holds no link (the page is then left alone without being read through),
// and for bad bytes at the very end of the front, which are told without the
// "<a" behind them.
inline constexpr qint64 kCutWholePageBytes = qint64(1) << 20;
// A cut in pieces holds what it takes out, from the first "<a" of the last
// line to its end, to report it. It refuses to take more than this: a last
// line that long is a page written on one line, whose first "<a" is rather
// its own link than a planted one.
inline constexpr qint64 kLongestCutBytes = qint64(256) << 10;

// What the cut decides about one page, for TRun. Tests lower `wholePageBytes`
// to cut small pages in pieces.
TDecide CutDecision(CutMode mode, qint64 wholePageBytes = kCutWholePageBytes);

// Cuts the link off every page with one of `extensions` in `folder` and all
// folders below it; the list of the pages visited.
TFileList CutLinksInTree(const TPath &folder, const TExtensions &extensions, CutMode mode,
                         TRun &run);

// The text of a file that starts with the UTF-8 signature (with ReadHeader;
// without, of the whole file read as UTF-8). A missing file, or one without
// the signature, gives empty text.
FileText LoadUTFFile(const TPath &FileName, bool ReadHeader);

// Writes `S` in UTF-8 over the file, after the signature when WriteHeader is
// true. Empty `S` leaves the file alone, and creates no missing one.
void SaveUTFFile(const TPath &FileName, const QString &S, bool WriteHeader);

// The characters of `S` in front of the first `Src`; empty when `Src` is
// nowhere in `S` or at its very start.
QStringView Before(QStringView Src, QStringView S);
