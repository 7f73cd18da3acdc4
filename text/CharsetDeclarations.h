#pragma once

#include "text/CodePage.h"

#include <QString>

#include <vector>

// What a page says about its own encoding, and what must change when the
// page's bytes go to another one: a converted page that still declares its
// old encoding is read as garbage by browsers, or served with the wrong
// header by PHP.

// One declaration rewritten: its line (from 1), where it stands, and the
// name before and after.
struct TDeclarationChange {
    qsizetype line = 0;
    QString where; // "meta", "xml", "css" or "php header"
    QString before, after;
};

// A place that names the old encoding outside a declaration this program
// rewrites (a CMS's setting, a database connection, a call such as
// mb_substr): listed for the user to look at, never changed.
struct TCharsetMention {
    qsizetype line = 0;
    QString text; // the line, trimmed
};

struct TDeclarationRewrite {
    QString text; // the text with the declarations rewritten
    std::vector<TDeclarationChange> changes;
    std::vector<TCharsetMention> mentions;
};

// Rewrites, in `text` read from `from`, every declaration naming `from`'s
// family of names (gbk, gb2312, gb18030, cp936, x-gbk for the legacy code
// page; utf-8 and utf8; utf-16 and its two orders) to the name of `to`:
// "utf-8", or `legacyName` for the legacy code page. The new name is in upper
// case when the old one was. Declarations are HTML's <meta charset> and
// http-equiv Content-Type, the XML declaration and CSS @charset at the very
// start, and PHP's header('Content-Type: ...; charset=...'). With `rewrite`
// false nothing is changed and every place naming the old encoding counts as
// a mention.
TDeclarationRewrite RewriteCharsetDeclarations(QStringView text, Encoding from, Encoding to,
                                               QStringView legacyName, bool rewrite = true);

// The names a page may use for the legacy code page.
bool IsLegacyCharsetName(QStringView name);
