#pragma once

#include "page/PageKind.h"

#include <QString>

#include <string>
#include <vector>

// Page endings made to trip a reader of pages into work that grows faster
// than the page: unclosed tags, openers repeated without end, writes and
// echoes that never close their code. The figure reads each at two sizes, 20
// times apart, and the time must grow with the size, no faster.
namespace hostile {

struct TEnding {
    std::string name;    // as the table shows it
    PageKind kind;       // what the page's name makes of it
    const char *suffix;  // the page's file name ends so: ".htm", ".php", ".js"
    QString piece;       // repeated until the page has its size
    QString after = {};  // once, after the pieces: nothing closed after it
    QString before = {}; // once, before the pieces
};

// Every hostile ending of the figure.
const std::vector<TEnding> &Endings();

// Where an ending stands: appended after a normal small page, or as the whole
// page.
enum class Placement { AfterPage, WholePage };

// A page of at least `characters` characters (all ASCII, so as many bytes):
// the small page when `placement` says so, then the ending: what comes once
// before its pieces, the pieces, what comes once after them.
QString HostilePage(const TEnding &ending, Placement placement, qsizetype characters);

// A page of as many characters of plain paragraphs, the page every other is
// measured against.
QString PlainPage(qsizetype characters);

// The page read as the evidence cut reads it, the page its whole site and
// its ending standing at the end of as many pages as make a campaign: the
// survey's reading and what it tells the evidence, then the cut's reading,
// the judgement of its candidates, the cut and the cut's check. Returns how
// many candidates it cut, so that none of the work can be left out.
int CutAsTheEvidenceDoes(QStringView text, PageKind kind);

} // namespace hostile
