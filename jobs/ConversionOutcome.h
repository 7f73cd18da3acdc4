#pragma once

#include "jobs/WorkBuffer.h"
#include "text/CharsetDeclarations.h"
#include "text/CodePage.h"

#include <QString>

#include <optional>
#include <vector>

// What the conversions (jobs/Conversion.h) say of a file, beside what every
// job says of a file (TFileOutcome in jobs/Run.h).
struct TConversionOutcome {
    // Changed: the encoding the file was in, none for plain ASCII, which is
    // in no encoding of its own...
    std::optional<Encoding> from;
    // ... and the one it is written in.
    std::optional<Encoding> to;
    // The site's conversion: the charset declarations rewritten, the places
    // that still name the old encoding, and what the user should know
    // besides, as data the faces word: written without a signature, since PHP
    // would print it before any header; its charset declarations not looked
    // at, the file being over `declarationsPassedOverMiB` MiB (0: they were).
    std::vector<TDeclarationChange> declarations;
    std::vector<TCharsetMention> mentions;
    bool phpWithoutSignature = false;
    int declarationsPassedOverMiB = 0;
    // The window's conversion: the file's new lines.
    TWorkLines lines;
};
