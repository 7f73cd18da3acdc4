#pragma once

#include "fs/Files.h"
#include "jobs/Run.h"

#include <QString>
#include <QTextStream>

#include <vector>

// The changes of a run as a unified diff, as `diff -u` and `git diff` print
// it: "--- a/NAME" and "+++ b/NAME" with the name relative to the folder, then
// hunks with three lines of context. It is the text of each file, in UTF-8
// whatever the file's encoding, so that a page in code page 936 reads as text;
// for a UTF-8 page it is the page's very bytes, line ends included, and
// `patch` applies it to the page. A last line without a line end is marked as
// diff marks it.
//
// Colour is for a person at a terminal: there the control characters of a
// change (which a hostile page may hold to act on the terminal) are shown as
// \xNN instead of sent.
struct TDiffSettings {
    bool colour = false;
    std::vector<TPath> folders; // the command's: names are relative to the one holding a file
};

// The diff of one file's change, named `name` (relative, "/" between parts).
QString UnifiedDiff(const QString &name, const TShownChange &change, bool colour);

// Whether a diff is coloured, from --color's value (auto, always or never),
// whether it goes to a terminal and NO_COLOR as the face read it (set and not
// empty turns auto's colour off). Raises TUsageError for any other value.
bool DiffColour(const QString &value, bool toTerminal, bool noColourSet);

class TDiffPrinter {
public:
    TDiffPrinter(QTextStream &out, TDiffSettings settings)
        : out_(out), settings_(std::move(settings)) {}

    // Prints the diff of a changed file; nothing for any other.
    void Print(const TPath &file, const TFileOutcome &outcome);

private:
    QString Name(const TPath &file) const;

    QTextStream &out_;
    TDiffSettings settings_;
};
