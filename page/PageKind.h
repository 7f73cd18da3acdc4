#pragma once

#include <QStringView>

// What language a page's text is read in.
enum class PageKind { Html, Php, Script };

// The kind of a page by its file name: .js is a script; .php, .inc and .phtml
// are PHP; a .tpl template is PHP when `text` holds "<?php", else HTML; every
// other name (.htm, .html, .shtml, ...) is HTML.
PageKind PageKindOf(QStringView fileName, QStringView text = {});
