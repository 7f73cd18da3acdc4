#pragma once

#include <QStringView>

#include <optional>

class TPhpBlocks;

// Tags as a browser would start to read them, forgiving what real pages get
// wrong, and never reading further than the tag itself could reach.

struct TTag {
    QStringView name; // without "<" or "</"
    bool closing = false;
    QStringView attributes;
    qsizetype end = 0; // after its ">"
    // Whether it ends in "/>", as XML closes an element in its opening tag.
    bool selfClosing() const;
};

// The tag that starts at `p`: "<name" or "</name" followed by white space,
// "/" or ">", up to its ">". A ">" inside a quoted attribute value or inside
// one of `php`'s blocks ("<?= $url ?>") does not end it. "u<a;" is no tag,
// and neither is one that meets another "<" outside quotes before its ">":
// so a page of unclosed tags is read in time linear in its size.
std::optional<TTag> ReadTag(QStringView text, qsizetype p, const TPhpBlocks *php = nullptr);

// The value of the attribute `name`, quoted or not; none when it is absent.
std::optional<QStringView> AttributeValue(QStringView attributes, QStringView name);
// Whether the attribute `name` stands among `attributes`, with a value or not.
bool HasAttribute(QStringView attributes, QStringView name);

// Elements that have no content and no closing tag.
bool IsVoidName(QStringView name);
