/*
 * Turns the report's data into the bytes of one HTML page. The style and the script are constants
 * written into it unaltered, and HtmlPage puts the hash of each, from Sha256Source, into the
 * policy in the head. The data goes another way: as compact JSON through ScriptSafeJson into a
 * block that the script parses when the page opens, to fill the empty main element and wire the
 * filter box. The keys the script reads are those THtmlReport writes, so the two have to change
 * together.
 */
#include "cli/HtmlPage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>

namespace {

// Narrow screens get one column and text that wraps anywhere; planted links
// are often one endless line.
const char kStyle[] = R"css(
:root { color-scheme: light dark; --cut: #c62828; --kept: #2e7d32; --mark: #ffcdd2; --line: #8884; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 70rem; padding: 0.75rem; font: 15px/1.45 system-ui, sans-serif; }
h1 { font-size: 1.4rem; margin: 0.3rem 0 0.8rem; }
h2 { font-size: 1.15rem; margin: 1.4rem 0 0.5rem; border-bottom: 1px solid var(--line); }
h3 { font-size: 1rem; margin: 0 0 0.3rem; overflow-wrap: anywhere; }
.summary { display: flex; flex-wrap: wrap; gap: 0.4rem 1.2rem; margin: 0; }
.summary div { display: flex; gap: 0.4rem; }
.summary dt { opacity: 0.75; }
.summary dd { margin: 0; font-weight: 600; }
.unfinished { color: var(--cut); font-weight: 600; }
.filter { display: flex; gap: 0.5rem; align-items: center; margin: 1rem 0; }
.filter input { flex: 1; min-width: 0; font: inherit; padding: 0.35rem 0.5rem; }
article { border: 1px solid var(--line); border-left: 4px solid var(--kept); border-radius: 4px;
  padding: 0.5rem 0.7rem; margin: 0 0 0.6rem; }
article.cut { border-left-color: var(--cut); }
.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.1rem 0.7rem; margin: 0.3rem 0; }
.facts dt { opacity: 0.75; }
.facts dd { margin: 0; overflow-wrap: anywhere; }
pre { margin: 0.3rem 0 0; padding: 0.4rem; background: #8881; border-radius: 3px; font-size: 0.85rem;
  white-space: pre-wrap; overflow-wrap: anywhere; max-height: 24rem; overflow: auto; }
mark.planted { background: var(--mark); color: #000; text-decoration: line-through; text-decoration-color: var(--cut); }
[hidden] { display: none !important; }
@media (max-width: 40rem) {
  body { padding: 0.5rem; font-size: 14px; }
  .facts { grid-template-columns: 1fr; }
  .facts dd { margin-bottom: 0.3rem; }
}
)css";

// Builds the page from the data as text nodes only: whatever a page held is
// shown, never parsed as markup.
const char kScript[] = R"js(
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('data').textContent);
  var t = data.texts;
  var root = document.getElementById('report');
  var items = [];
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function facts(rows) {
    var dl = el('dl', 'facts');
    rows.forEach(function (row) {
      if (!row[1] || row[1].length === 0) return;
      dl.appendChild(el('dt', null, row[0]));
      dl.appendChild(el('dd', null, Array.isArray(row[1]) ? row[1].join(row[2] || ', ') : String(row[1])));
    });
    return dl;
  }
  function section(id, title, count) {
    var s = el('section');
    s.id = id;
    var h = el('h2', null, title + ' ');
    var n = el('span', 'count', String(count));
    h.appendChild(n);
    s.appendChild(h);
    if (count === 0) s.appendChild(el('p', 'none', t.none));
    root.appendChild(s);
    return s;
  }
  function item(parent, node, words) {
    parent.appendChild(node);
    items.push({ node: node, key: words.join('\n').toLowerCase() });
  }
  document.title = t.title;
  root.appendChild(el('h1', null, t.title));
  var summary = el('dl', 'summary');
  data.summary.forEach(function (row) {
    var d = el('div');
    d.appendChild(el('dt', null, row[0]));
    d.appendChild(el('dd', null, String(row[1])));
    summary.appendChild(d);
  });
  root.appendChild(summary);
  if (data.unfinished) root.appendChild(el('p', 'unfinished', data.unfinished));
  var label = el('label', 'filter');
  label.appendChild(el('span', null, t.filter));
  var input = el('input');
  input.type = 'search';
  input.id = 'filter';
  input.placeholder = t.filterHint;
  label.appendChild(input);
  root.appendChild(label);
  [true, false].forEach(function (planted) {
    var sets = data.sets.filter(function (s) { return s.planted === planted; });
    var s = section(planted ? 'cut-sets' : 'kept-sets', planted ? t.cutSets : t.keptSets, sets.length);
    sets.forEach(function (set) {
      var a = el('article', 'set ' + (planted ? 'cut' : 'kept'));
      a.appendChild(el('h3', null, set.hosts.join(', ') || t.noHost));
      a.appendChild(facts([[t.reasons, set.reasons, '; '], [t.onPages, set.pages],
        [t.examples, set.examples], [t.linkedElsewhere, set.linkedElsewhere]]));
      a.appendChild(el('pre', 'text', set.text));
      item(s, a, set.hosts.concat(set.reasons, set.examples));
    });
  });
  var pages = section('pages', t.pages, data.pages.length);
  data.pages.forEach(function (page) {
    var a = el('article', 'page cut');
    a.dataset.path = page.path;
    a.appendChild(el('h3', null, page.path));
    a.appendChild(facts([[t.hosts, page.hosts], [t.reasons, page.reasons, '; '], ['', page.encodings]]));
    if (page.end && page.end.length) {
      var pre = el('pre', 'end');
      pre.title = t.end;
      page.end.forEach(function (piece) {
        pre.appendChild(piece[1] ? el('mark', 'planted', piece[0]) : document.createTextNode(piece[0]));
      });
      a.appendChild(pre);
    }
    item(pages, a, [page.path].concat(page.hosts, page.reasons));
  });
  if (data.refused.length) {
    var refused = section('refused', t.refused, data.refused.length);
    data.refused.forEach(function (file) {
      var a = el('article', 'refused cut');
      a.appendChild(el('h3', null, file.path));
      a.appendChild(el('p', null, file.message));
      item(refused, a, [file.path, file.message]);
    });
  }
  input.addEventListener('input', function () {
    var words = input.value.toLowerCase().split(/\s+/).filter(Boolean);
    items.forEach(function (it) {
      it.node.hidden = !words.every(function (w) { return it.key.indexOf(w) >= 0; });
    });
  });
})();
)js";

// Gives the source expression by which a content security policy admits one inline block: the
// base64 SHA-256 of its text, in single quotes. The browser hashes everything between the tags,
// the line break that opens each raw string included, so even a space added around the constant in
// HtmlPage would get the block refused.
QByteArray Sha256Source(const char *text) {
    return "'sha256-" +
           QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256).toBase64() + "'";
}

} // namespace

QByteArray ScriptSafeJson(const QByteArray &json) {
    QByteArray safe;
    safe.reserve(json.size() + json.size() / 16);
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<')
            safe += "\\u003c";
        else if (c == '>')
            safe += "\\u003e";
        else if (c == '&')
            safe += "\\u0026";
        else if (c == '\xe2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
                 (json[i + 2] == '\xa8' || json[i + 2] == '\xa9')) {
            // In UTF-8 U+2028 is E2 80 A8 and U+2029 is E2 80 A9, so the third byte picks the
            // escape. The length test comes before the reads ahead: an E2 with fewer than two
            // bytes after it is copied as it is.
            safe += json[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            // With the loop's own step this passes the three bytes replaced; otherwise the last
            // two would follow the escape as broken UTF-8.
            i += 2;
        } else
            safe += c;
    }
    return safe;
}

QByteArray HtmlPage(const QJsonObject &data) {
    // The word comes from a translation, so it is escaped before it goes into the quoted
    // attribute. With no translation loaded it is "en".
    const QByteArray language =
        QCoreApplication::translate("HtmlReport", "en",
                                    "the language of the report's page, as HTML names it")
            .toHtmlEscaped()
            .toUtf8();
    QByteArray page;
    page += "<!DOCTYPE html>\n<html lang=\"" + language + "\">\n<head>\n<meta charset=\"utf-8\">\n";
    // A policy in a meta element governs only what follows it, so it has to precede the style and
    // the script. What it does not name falls under default-src 'none'; inline style attributes
    // would be refused too, and the script changes looks through class names and `hidden`.
    page +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src " +
        Sha256Source(kScript) + "; style-src " + Sha256Source(kStyle) +
        "; img-src data:; base-uri 'none'; form-action 'none'\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<meta name=\"referrer\" content=\"no-referrer\">\n";
    // The empty icon, admitted by img-src data:, keeps the browser from requesting a favicon. The
    // title stands until the script sets the one in the data.
    page += "<link rel=\"icon\" href=\"data:,\">\n<title>tarsk</title>\n";
    page +=
        QByteArray("<style>") + kStyle + "</style>\n</head>\n<body>\n<main id=\"report\"></main>\n";
    // The block has to come before the script, which looks it up by its id at once. Its type is
    // not a script type, so the browser keeps it as text and the policy needs no hash for it.
    page += "<script type=\"application/json\" id=\"data\">" +
            ScriptSafeJson(QJsonDocument(data).toJson(QJsonDocument::Compact)) + "</script>\n";
    // Nothing may be added between the tags and kScript, or the hash no longer matches. At the end
    // of the body it can run without waiting for a load event.
    page += QByteArray("<script>") + kScript + "</script>\n</body>\n</html>\n";
    return page;
}
