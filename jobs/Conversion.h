#pragma once

#include "jobs/Walk.h"
#include "text/LineEnds.h"
#include "textfiles/TextFile.h"

// The window's conversion: rewrites one file, read by its signature, in
// `target`: UTF-8 with its signature, or the legacy code page without one.
// Every line ends in CR LF. The new lines are left in the run's work buffer.
TFileOutcome ConvertFile(const TPath &file, Encoding target, TRun &run);

// What the journal calls a conversion: "convert utf8" or "convert gb".
QString ConversionJobName(Encoding target);

// What the window's conversion decides about one file, for TRun.
TDecide ConversionDecision(Encoding target);

// Converts every file with one of `extensions` directly in `folder`, as the
// window does; the list of the files visited.
TFileList ConvertFolder(const TPath &folder, const TExtensions &extensions, Encoding target,
                        TRun &run);

// When the command line's conversion puts a UTF-8 signature in front.
enum class SignatureChoice {
    Always,
    Never,
    // Pages, style sheets and scripts get one, and a file that had one keeps
    // it; PHP never does, since PHP would print it before any header.
    Auto,
};

// The command line's conversion of a site, which must still work afterwards.
struct TSiteConversion {
    Encoding target = Encoding::Utf8;
    SourceChoice from = SourceChoice::Auto;
    LineEndForm lineEnds = LineEndForm::Keep;
    SignatureChoice signature = SignatureChoice::Auto;
    bool rewriteDeclarations = true;
    // The name declarations get for the legacy code page.
    QString legacyName = QStringLiteral("gbk");
};

// What the site conversion decides about one file, for TRun. A file already
// in the target (plain ASCII counts as both) keeps its bytes; every other
// text file is written in the target with the line ends, signature and
// charset declarations asked for, or refused with its bytes kept.
TDecide SiteConversionDecision(const TSiteConversion &conversion);

// True for a file PHP runs: by its extension, or holding PHP's opening tag.
bool IsPhpFile(const TPath &file, QStringView text);
