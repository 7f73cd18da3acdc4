#pragma once

#include <QStringView>

// What language a page's text is read in.
enum class PageKind { Html, Php, Script };

// The kind of a page by its file name: .js is a script; .php, .inc and .phtml
// are PHP; a .tpl template is PHP when `text` holds "<?php", else HTML; every
// other name (.htm, .html, .shtml, ...) is HTML.
PageKind PageKindOf(QStringView fileName, QStringView text = {});

// Whether a file is a folder's index page (index.htm, index.html,
// default.htm ...): CMSes put one in every folder, empty or nearly, so that
// the folder cannot be listed.
bool IsFolderIndexName(QStringView fileName);
