#pragma once

#include <QByteArray>
#include <QJsonObject>

// One self-contained page that shows `data` (THtmlReport::Data): its own
// style and script inline, nothing fetched. The data stands in a JSON block
// with every "<" escaped, so that no text in it ends the block, and the
// script builds the page from it as text, never as markup. The page's
// content security policy forbids every script but its own, by its hash, and
// every fetch, so that what a hostile page planted cannot run in it even if
// it got out.
QByteArray HtmlPage(const QJsonObject &data);

// `json` safe to stand inside a <script> block: "<", ">" and "&" as \u
// escapes, which JSON reads as the same characters, and the line separators
// that older script parsers took for line ends.
QByteArray ScriptSafeJson(const QByteArray &json);
