#pragma once

#include "page/Scan.h"

#include <QString>
#include <QStringList>

#include <vector>

// A page held against a clean copy of it (the CMS release it was installed
// from, a backup, a checkout): what it adds to the copy at its very start,
// at its end (among the copy's last blank lines too) or right before the
// copy's last </body>, the places intruders
// append to. Whether such an addition was planted is then plain: it links
// out, or it is the owner's own edit. A page that differs from its copy
// anywhere else was changed by its owner, and the copy says nothing of it.
//
// Both are texts decoded from the same encoding, so that equal text is equal
// bytes; every position is a UTF-16 offset into the page.

struct TAddition {
    enum class Place { Start, BeforeBodyEnd, End };
    TSpan span; // in the page
    Place place = Place::End;
    // The hosts of the absolute links it holds or writes (an anchor's href,
    // a script's or a frame's src, what its document.write or echo
    // statements write): lower case, sorted, unique.
    QStringList hosts;
    // The same on every page that adds the same links: their hrefs and
    // texts, as the evidence keys them; the added text itself when it
    // holds no link.
    QString linkKey;

    bool LinksOut() const { return !hosts.isEmpty(); }
};

struct TReferenceComparison {
    enum class Result {
        Same,             // the page is its copy
        Added,            // the copy, with additions only where intruders add
        DiffersElsewhere, // changed in the middle, or shorter: the copy decides nothing
    };
    Result result = Result::DiffersElsewhere;
    std::vector<TAddition> additions; // Added: one or two, in the order they stand
    // The copy's line ends are all of one kind and the page's mostly the
    // other (a text-mode upload, a checkout that turned them): the copy was
    // compared with the page's line ends, which no addition spans include.
    bool lineEndsTurned = false;
};

TReferenceComparison CompareWithReference(QStringView page, QStringView reference);
