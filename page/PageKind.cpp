#include "page/PageKind.h"

#include "page/Scan.h"

PageKind PageKindOf(QStringView fileName, QStringView text) {
    const QStringView extension = fileName.sliced(fileName.lastIndexOf(u'.') + 1);
    if (IsName(extension, u"js"))
        return PageKind::Script;
    if (IsOneOf(extension, {u"php", u"inc", u"phtml"}))
        return PageKind::Php;
    if (IsName(extension, u"tpl") && text.contains(u"<?php", Qt::CaseInsensitive))
        return PageKind::Php;
    return PageKind::Html;
}

bool IsFolderIndexName(QStringView fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QStringView stem = dot < 0 ? fileName : fileName.first(dot);
    const QStringView extension = dot < 0 ? QStringView() : fileName.sliced(dot + 1);
    return IsOneOf(stem, {u"index", u"default"}) && IsOneOf(extension, {u"htm", u"html", u"shtml"});
}
