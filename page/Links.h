#pragma once

#include "page/Scan.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// What markup links to: the hosts of absolute links, and a key that is the
// same for the same links however they are spaced, ordered or spelt.

// The lower-case host of an absolute http(s) or protocol-relative link,
// without user or port; empty for any other link.
QString HostOf(QStringView href);

// Whether `markup` holds a mark a template engine or PHP leaves in a link the
// site generates itself ("[field:", "{dede:", "{$", "{{", "<?").
bool HoldsTemplateTag(QStringView markup);

// One link of markup: an anchor's href and text, or the source a script or
// a frame loads.
struct TLink {
    QString href;
    QString text;
    bool source = false; // a <script src> or <iframe src>, not an anchor
};

// A link as a key holds it: the href trimmed and the text with white space
// collapsed, both in lower case.
QString LinkKeyPart(const TLink &link);

// The hosts of every href and src in `text` outside `exclude` (sorted, not
// overlapping): the hosts a page links on its own account.
QSet<QString> LinkedHosts(QStringView text, const std::vector<TSpan> &exclude);
