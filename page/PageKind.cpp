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
