#!/usr/bin/env python3
"""Plants spam links in a copy of a web site tree the ways intruders do.

This planter was written from public reports of link injection only (see
bench/planter2.md), without knowledge of how the cut works, so that the cut
can be judged on data nobody tuned it to.

  python3 bench/planter2.py plant --site DIR --manifest FILE [--seed N] [--name NAME]
  python3 bench/planter2.py verify --site DIR --manifest FILE [--pristine DIR]

plant changes page files in DIR in place and writes the manifest. Every
planting is one insertion at one byte offset, so the original bytes are the
planted bytes minus the inserted ones; verify checks exactly that.

Contract of the manifest:
  {"site", "seed", "eligible": page files that may be planted,
   "planted": [{"path", "form", "campaign", "hosts", "offset", "planted",
                "sha256"}]}
"form" is "<block form>@<place>"; "offset" counts bytes of the original
file; "planted" is the inserted text decoded from the file's own encoding
(UTF-8, or GBK for a file that is not valid UTF-8); "sha256" is that of the
original bytes.
"""

import argparse
import hashlib
import json
import os
import random
import re
import sys

PAGE_EXTENSIONS = (".htm", ".html", ".shtml", ".php", ".js", ".tpl")
MAX_PAGE_BYTES = 2 * 1024 * 1024


# ---------------------------------------------------------------- the site

class Page:
    """One page file as read from the site, with what planting needs."""

    def __init__(self, root, rel, data):
        self.rel = rel
        self.path = os.path.join(root, rel)
        self.data = data
        self.ext = os.path.splitext(rel)[1].lower()
        self.encoding = _encoding_of(data)
        self.eol = _line_end_of(data)

    @property
    def near_empty(self):
        """A space, a line end or nothing, as the index files that some
        CMSes put in every folder."""
        return self.data.strip() == b""


def _encoding_of(data):
    try:
        data.decode("utf-8")
        return "utf-8"
    except UnicodeDecodeError:
        pass
    try:
        data.decode("gbk")
        return "gbk"
    except UnicodeDecodeError:
        # Neither: a single-byte code page. Only ASCII may be planted there.
        return "ascii"


def _line_end_of(data):
    """The file's own line end, or None when it has no line at all."""
    crlf = data.count(b"\r\n")
    lf = data.count(b"\n") - crlf
    if crlf == 0 and lf == 0:
        return None
    return "\r\n" if crlf > lf else "\n"


def scan_site(root):
    """Page files that may be planted, sorted by relative path.

    Skips symlinks, files that are not regular, files over 2 MB and files
    holding a NUL byte (binary, or UTF-16 text)."""
    pages = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in files:
            if not name.lower().endswith(PAGE_EXTENSIONS):
                continue
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if os.path.getsize(path) > MAX_PAGE_BYTES:
                continue
            with open(path, "rb") as f:
                data = f.read()
            if b"\0" in data:
                continue
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            pages.append(Page(root, rel, data))
    pages.sort(key=lambda p: p.rel)
    return pages


# ------------------------------------------------------- hosts and anchors

# Themes seen in public reports: Chinese gambling and "black link" trades,
# pharma and replica spam, payday loans. Hosts only under reserved names.
THEMES = {
    "casino-zh": {
        "texts": ["澳门赌场", "皇冠体育", "百家乐", "时时彩", "北京赛车pk10",
                  "六合彩开奖", "真人棋牌", "网上赌博", "太阳城娱乐", "葡京娱乐"],
        "cores": ["am-duchang", "hg0088", "pj-yule", "tyc-vip", "bjl8",
                  "ssc-kaijiang", "lhc-tm", "qipai365", "yule-cheng", "bet-zh"],
    },
    "trade-zh": {
        "texts": ["代开发票", "传奇私服", "办证刻章", "无抵押贷款", "代孕",
                  "手机窃听器", "网站优化", "蜘蛛池", "快速排名", "黑帽SEO"],
        "cores": ["fapiao-kai", "sf-chuanqi", "banzheng", "daikuan-jisu",
                  "zhizhuchi", "kspm-seo", "heimao", "cq-sifu", "dai-yun"],
    },
    "pharma": {
        "texts": ["cheap viagra", "buy cialis online", "generic levitra",
                  "tramadol no prescription", "buy xanax", "online pharmacy",
                  "kamagra oral jelly", "propecia"],
        "cores": ["cheap-rx", "pills-direct", "rxstore24", "meds-online",
                  "pharma-express", "generic-pills", "bluepill-shop"],
    },
    "replica": {
        "texts": ["replica handbags", "cheap jerseys", "ugg boots outlet",
                  "replica watches", "michael kors outlet", "cheap oakleys"],
        "cores": ["replica-bags", "jersey-wholesale", "outlet-store",
                  "watch-replica", "cheapbrand"],
    },
    "loans": {
        "texts": ["payday loans", "casino online", "best online casino",
                  "slot gacor", "essay writing service", "buy backlinks"],
        "cores": ["quick-payday", "loan-now", "slot88", "casino-bonus",
                  "essay-mill", "link-seller"],
    },
}

RESERVED_SUFFIXES = [".example", ".test", ".invalid", ".com.example",
                     ".net.test", ".cn.invalid"]


def make_host(rng, theme):
    core = rng.choice(THEMES[theme]["cores"])
    if rng.random() < 0.5:
        core += str(rng.randint(1, 999))
    prefix = rng.choice(["www.", "www.", "", "m.", "vip.", "bbs."])
    return prefix + core + rng.choice(RESERVED_SUFFIXES)


def make_url(rng, host):
    scheme = rng.choice(["http://", "http://", "https://", "//"])
    path = rng.choice(["/", "/", "", "/index.html", "/?ref=tj",
                       "/" + str(rng.randint(100, 99999)) + ".html"])
    return scheme + host + path


def make_links(rng, theme, count, ascii_only=False):
    """(url, text, host) triples, hosts all different."""
    hosts = []
    while len(hosts) < count:
        host = make_host(rng, theme)
        if host not in hosts:
            hosts.append(host)
    texts = THEMES[theme]["texts"]
    links = []
    for i, host in enumerate(hosts):
        text = texts[i % len(texts)]
        links.append((make_url(rng, host), text, host))
    if ascii_only:
        links = [(u, t if t.isascii() else h.split(".")[0], h) for u, t, h in links]
    return links


def anchor(url, text, attrs=""):
    return f'<a href="{url}"{attrs}>{text}</a>'


# --------------------------------------------------------- HTML block forms

class Style:
    """How a kit writes its anchors: attributes and what goes between."""

    def __init__(self, rng):
        self.attrs = rng.choice(['', '', ' target="_blank"', ' title="{t}"',
                                 ' target=_blank', ' rel="dofollow"'])
        self.sep = rng.choice([" ", "", "&nbsp;", " | ", "，", "\t"])
        self.per_line = rng.random() < 0.35
        self.wrap_lines = rng.random() < 0.4
        self.listed = rng.random() < 0.15

    def anchor_of(self, url, text):
        return anchor(url, text, self.attrs.replace("{t}", text))

    def anchors(self, links, eol):
        items = [self.anchor_of(u, t) for u, t, _ in links]
        if self.listed:
            items = [f"<li>{a}</li>" for a in items]
            return "<ul>" + (eol if self.per_line else "").join(items) + "</ul>"
        if self.per_line:
            return eol.join(items)
        sep = self.sep
        if sep == "，" and all(t.isascii() for _, t, _ in links):
            sep = ", "
        return sep.join(items)


def _random_id(rng, n=None):
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    n = n or rng.randint(6, 22)
    return rng.choice("abcdefghijklmnopqrstuvwxyz") + "".join(
        rng.choice(alphabet) for _ in range(n - 1))


def _wrapped(open_tag, close_tag, inner, style, eol):
    if style.wrap_lines or style.per_line:
        return f"{open_tag}{eol}{inner}{eol}{close_tag}"
    return f"{open_tag}{inner}{close_tag}"


def html_block(kind, rng, links, style, eol):
    """One HTML block of the given hiding kind, without surrounding line
    ends; eol "" gives the block on one line."""
    inner = style.anchors(links, eol)
    n = rng.choice([999, 1000, 3000, 5000, 9999, 10000])
    if kind == "raw-anchors":
        return inner
    if kind == "div-display-none":
        tag = rng.choice(["div", "div", "span", "p"])
        q = rng.choice(['style="display:none"', 'style="display: none;"',
                        "style='display:none'", 'style="DISPLAY: none"'])
        return _wrapped(f"<{tag} {q}>", f"</{tag}>", inner, style, eol)
    if kind == "div-offscreen":
        css = rng.choice([f"position:absolute;top:-{n}px;left:-{n}px;",
                          f"position:absolute; left:-{n}px; top:0",
                          f"position:fixed;top:-{n}px;overflow:hidden",
                          f"position: absolute; top: -{n}px"])
        return _wrapped(f'<div style="{css}">', "</div>", inner, style, eol)
    if kind == "marquee-1px":
        attrs = rng.choice(["height=1 width=1 scrollamount=3000 scrolldelay=20000",
                            'height="1" width="1" scrollamount="3000"',
                            "width=1 height=1 direction=up scrollamount=9999"])
        return _wrapped(f"<marquee {attrs}>", "</marquee>", inner, style, eol)
    if kind == "font-size-0":
        if rng.random() < 0.5:
            return _wrapped('<span style="font-size:0px">', "</span>", inner, style, eol)
        return _wrapped('<div style="font-size:0;line-height:0;height:0">', "</div>",
                        inner, style, eol)
    if kind == "text-indent":
        return _wrapped(f'<div style="text-indent:-{n}px;overflow:hidden;height:1px">',
                        "</div>", inner, style, eol)
    if kind == "white-text":
        if rng.random() < 0.5:
            return _wrapped('<font color="#FFFFFF">', "</font>", inner, style, eol)
        return _wrapped('<div style="color:#fff;background:#fff">', "</div>",
                        inner, style, eol)
    if kind == "tiny-box":
        return _wrapped('<div style="width:1px;height:1px;overflow:hidden">',
                        "</div>", inner, style, eol)
    if kind == "opacity-0":
        return _wrapped('<div style="opacity:0;height:0;overflow:hidden">',
                        "</div>", inner, style, eol)
    if kind == "script-hides-id":
        ident = _random_id(rng)
        hide = rng.choice([f"document.getElementById('{ident}').style.display='none';",
                           f"var o=document.getElementById(\"{ident}\");"
                           f"o.style.position=\"absolute\";o.style.left=\"-{n}px\";"])
        block = _wrapped(f'<div id="{ident}">', "</div>", inner, style, eol)
        return f'{block}{eol}<script type="text/javascript">{hide}</script>'
    if kind == "script-css-offscreen":
        return _css_by_script(rng, inner)
    raise ValueError(kind)


def _css_by_script(rng, inner):
    """A div whose link a script after it moves off screen by an injected
    style sheet, after the block reported on WordPress sites (see the md);
    ids, names and numbers are made up anew."""
    ident = _random_id(rng, 22)
    fn = _random_id(rng, 14)
    v1, v2, v3 = (_random_id(rng, rng.randint(3, 5)) for _ in range(3))
    css = (f"#{ident}{{margin:0px 20px;position:fixed;overflow:hidden;"
           f"top:-{rng.randint(10**8, 10**9)}px;display:block;"
           f"z-index:{rng.randint(10**8, 10**9)};}}")
    return (f'<div id="{ident}"><p>{inner}</p></div>'
            f'<script type="text/javascript">function {fn}(){{'
            f"var {v1}=document.getElementsByTagName('hea'+'d')[0];"
            f"var {v2}='{css}';"
            f"var {v3}=document.createElement('st'+'yl'+'e');{v3}.type='text/css';"
            f"if({v3}.styleSheet){{{v3}.styleSheet.cssText={v2}}}else{{"
            f"{v3}.appendChild(document.createTextNode({v2}))}}"
            f"{v1}.appendChild({v3})}}{fn}();</script>")


HTML_KINDS = ["raw-anchors", "div-display-none", "div-offscreen", "marquee-1px",
              "font-size-0", "text-indent", "white-text", "tiny-box", "opacity-0",
              "script-hides-id", "script-css-offscreen"]
# A block that hides itself by a script cannot sit in a JS string as it is.
JS_SAFE_KINDS = [k for k in HTML_KINDS if not k.startswith("script-")]


def split_at_anchors(flat, links, style):
    """The one-line block cut before each anchor, for forms that write it a
    piece at a time; the pieces join back to the block exactly."""
    cuts, at = [], 0
    for url, text, _ in links:
        found = flat.find(style.anchor_of(url, text), at)
        if found < 0:
            return [flat]
        cuts.append(found)
        at = found + 1
    last = links[-1]
    cuts.append(flat.find(style.anchor_of(last[0], last[1]), cuts[-1])
                + len(style.anchor_of(last[0], last[1])))
    edges = sorted(set([0] + cuts + [len(flat)]))
    return [flat[a:b] for a, b in zip(edges, edges[1:])]


# ----------------------------------------------------------- JS statements

def _js_quote(text, quote):
    return quote + text.replace("\\", "\\\\").replace(quote, "\\" + quote) + quote


def _pieces(rng, text, links, count):
    """Cuts text at random places, never inside a host, so the host stays
    readable in the file as it does in the reports."""
    spans = []
    for _, _, host in links:
        start = text.lower().find(host)
        while start >= 0:
            spans.append((start, start + len(host)))
            start = text.lower().find(host, start + 1)
    cuts = set()
    for _ in range(count * 4):
        if len(cuts) >= count:
            break
        at = rng.randint(1, len(text) - 1)
        if not any(s < at < e for s, e in spans):
            cuts.add(at)
    edges = [0] + sorted(cuts) + [len(text)]
    return [text[a:b] for a, b in zip(edges, edges[1:])]


def js_statements(kind, rng, flat, parts, links, eol):
    """JS that writes the one-line block flat (or its parts)."""
    q = rng.choice(['"', "'"])
    if kind == "js-write":
        fn = rng.choice(["document.write", "document.writeln"])
        return f"{fn}({_js_quote(flat, q)});"
    if kind == "js-writeln-lines":
        return eol.join(f"document.writeln({_js_quote(p, q)});" for p in parts)
    if kind == "js-pieces":
        bits = _pieces(rng, flat, links, rng.randint(4, 9))
        return "document.write(" + "+".join(_js_quote(b, q) for b in bits) + ");"
    if kind == "js-var-concat":
        var = rng.choice(["_hm", "s", "str", "_0x" + _random_id(rng, 4), "html"])
        body = (" +" + eol + "    ").join(_js_quote(p, q) for p in parts)
        return f"var {var} = {body};{eol}document.write({var});"
    if kind == "js-array-join":
        var = "_" + _random_id(rng, 5)
        items = ",".join(_js_quote(p, q) for p in parts)
        return f"var {var}=[{items}];document.write({var}.join(''));"
    if kind == "js-multi-write":
        return "".join(f"document.write({_js_quote(p, q)});" for p in parts)
    raise ValueError(kind)


JS_KINDS = ["js-write", "js-writeln-lines", "js-pieces", "js-var-concat",
            "js-array-join", "js-multi-write"]


# ---------------------------------------------------------- PHP statements

def _php_sq(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def _php_dq(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'


def php_statements(kind, rng, flat, lines, parts, eol):
    """PHP code, without an open tag, that prints the block: flat is it on
    one line, lines with the file's line ends, parts cut at anchors."""
    if kind == "php-echo":
        return f"echo {_php_sq(flat)};"
    if kind == "php-echo-dq":
        tail = rng.choice(["", "\\r\\n", "\\n"])
        return f"echo {_php_dq(flat)[:-1]}{tail}\";"
    if kind == "php-print":
        return rng.choice([f"print({_php_sq(flat)});", f"print {_php_dq(flat)};"])
    if kind == "php-echo-multi":
        return eol.join(f"echo {_php_sq(p)};" for p in parts)
    if kind == "php-concat":
        var = "$" + rng.choice(["links", "str", "l", "seo", "_" + _random_id(rng, 4)])
        out = [f"{var} = {_php_sq(parts[0])};"]
        out += [f"{var} .= {_php_sq(p)};" for p in parts[1:]]
        out.append(f"echo {var};")
        return eol.join(out)
    if kind in ("php-heredoc", "php-nowdoc"):
        label = rng.choice(["EOT", "HTML", "EOF", "LINKS", "_" + _random_id(rng, 6).upper()])
        if kind == "php-heredoc":
            return f"echo <<<{label}{eol}{lines.replace('$', chr(92) + '$')}{eol}{label};"
        return f"echo <<<'{label}'{eol}{lines}{eol}{label};"
    raise ValueError(kind)


PHP_KINDS = ["php-echo", "php-echo-dq", "php-print", "php-echo-multi",
             "php-concat", "php-heredoc", "php-nowdoc"]


# ------------------------------------------------------------------ places

def _last(pattern, data, start=0):
    found = None
    for m in re.compile(pattern, re.IGNORECASE).finditer(data, start):
        found = m
    return found


_PHP_OPEN = re.compile(rb"<\?(?!xml)(?:php\b|=)?", re.IGNORECASE)
_PHP_CODE_STOP = re.compile(rb"""['"`#]|//|/\*|<<<|\?>""")
_HEREDOC_LABEL = re.compile(rb"""<<<[ \t]*(["']?)([A-Za-z_][A-Za-z0-9_]*)\1\r?\n""")


def _php_tail(data):
    """Where PHP code in the file ends: ("none", 0) for a file without an
    open tag, ("open", 0) when the file ends in PHP mode, ("closed", offset
    of the last ?>) when it ends after one, whatever follows that. Strings,
    comments and heredocs are skipped, so a ?> inside them does not count."""
    at, seen_open, last_close, in_code = 0, False, 0, False
    while True:
        if not in_code:
            m = _PHP_OPEN.search(data, at)
            if not m:
                break
            seen_open, in_code, at = True, True, m.end()
            continue
        m = _PHP_CODE_STOP.search(data, at)
        if not m:
            return "open", 0
        token, at = m.group(), m.end()
        if token == b"?>":
            last_close, in_code = m.start(), False
        elif token in (b"'", b'"', b"`"):
            at = _string_end(data, at, token)
        elif token in (b"#", b"//"):
            if token == b"#" and data[at:at + 1] == b"[":
                continue  # an attribute, not a comment
            eol = data.find(b"\n", at)
            close = data.find(b"?>", at)
            if close >= 0 and (eol < 0 or close < eol):
                at = close  # a one-line comment ends at ?>
            else:
                at = len(data) if eol < 0 else eol
        elif token == b"/*":
            end = data.find(b"*/", at)
            at = len(data) if end < 0 else end + 2
        else:
            label = _HEREDOC_LABEL.match(data, m.start())
            if label:
                end = re.compile(rb"\n[ \t]*" + label.group(2) + rb"\b").search(
                    data, label.end() - 1)
                at = len(data) if not end else end.end()
        if at >= len(data):
            break
    if not seen_open:
        return "none", 0
    return ("open", 0) if in_code else ("closed", last_close)


def _string_end(data, at, quote):
    while True:
        end = data.find(quote, at)
        if end < 0:
            return len(data)
        slashes = 0
        while data[end - 1 - slashes:end - slashes] == b"\\":
            slashes += 1
        if slashes % 2 == 0:
            return end + 1
        at = end + 1


class Insertion:
    def __init__(self, offset, text, form, place):
        self.offset, self.text, self.form, self.place = offset, text, form, place


def html_places(page, rng, prefer, start):
    """Places a block can go in an HTML-like page, the preferred first;
    nothing before start (the end of a PHP page's code) is considered."""
    data = page.data
    if page.near_empty:
        return [("append-near-empty", len(data))]
    places = []
    if _last(rb"</html\s*>", data, start):
        places.append(("after-html", len(data)))
    body_close = _last(rb"</body\s*>", data, start)
    if body_close:
        places.append(("before-body", body_close.start()))
    body_open = re.compile(rb"<body\b[^>]*>", re.IGNORECASE).search(data, start)
    if body_open and rng.random() < 0.08:
        places.insert(0, ("after-body", body_open.end()))
        prefer = "after-body"
    if not places:
        places.append(("append-fragment", len(data)))
    places.sort(key=lambda p: p[0] != prefer)
    return places


def _append_text(data, text, eol, rng, glue_ok=True):
    """Text to append at the end: a line of its own, or (as many kits do)
    glued to the last byte when the file does not end with a line end."""
    if data.endswith(b"\n") or data == b"":
        return text + eol
    if glue_ok and rng.random() < 0.3:
        return text
    return eol + text + eol


# -------------------------------------------------------------- the kits

class Source:
    """Where a block comes from: a campaign's kit, which writes the same
    links the same way on every page it infects, adapted to the file kind
    as mass-injection kits do, or a block seen once. Content
    decisions come from fixed(kind), the same on every page, so that a
    campaign's block is the same everywhere but for line ends and
    encoding; placement decisions come from the page's own random state."""

    def __init__(self, rng, theme, link_count, campaign=None):
        """campaign is the campaign's number, None for a one-off."""
        self.campaign = campaign
        self.links = make_links(rng, theme, link_count)
        if campaign is None and rng.random() < 0.2:
            # Upper-case hosts are seen too; hosts still compare lower case.
            self.links = [(u.replace(h, h.upper()), t, h) for u, t, h in self.links]
        self.style = Style(rng)
        self.seed = rng.random()
        self.main_kind = rng.choice(HTML_KINDS)
        self.js_html_kind = rng.choice(JS_SAFE_KINDS)
        # A kit carries a main way to write its block in each language and
        # a second one it uses now and then.
        self.js_kinds = rng.sample(JS_KINDS, 2)
        self.php_kinds = rng.sample(PHP_KINDS, 2)
        self.prefer = rng.choice(["after-html", "before-body"])
        # Sloppy kits append markup to scripts and echo to fragments.
        self.raw_into_js = rng.random() < 0.25
        self.bare_echo = rng.random() < 0.55

    def fixed(self, what):
        return random.Random(f"{self.seed}:{what}")

    def links_for(self, page):
        if page.encoding != "ascii":
            return self.links
        return [(u, t if t.isascii() else _ascii_text(h), h) for u, t, h in self.links]

    def block(self, kind, links, eol):
        return html_block(kind, self.fixed(kind), links, self.style, eol)

    def plant(self, page, rng):
        links = self.links_for(page)
        eol = page.eol or rng.choice(["\n", "\r\n"])
        if page.ext == ".js":
            return self._plant_js(page, rng, links, eol)
        if page.ext == ".php":
            planted = self._plant_php(page, rng, links, eol)
            if planted:
                return planted
        kind = self.main_kind
        return _html_insertion(page, rng, self.block(kind, links, eol), kind,
                               self.prefer, eol, 0)

    def _plant_js(self, page, rng, links, eol):
        data = page.data
        if self.raw_into_js:
            # Sloppy kits append markup to scripts as to pages.
            kind = self.main_kind
            text = _append_text(data, self.block(kind, links, eol), eol, rng, False)
            return Insertion(len(data), text, f"raw-{kind}-in-js", "end-of-script")
        kind = self.js_html_kind
        js_kind = self.js_kinds[rng.random() < 0.3]
        flat = self.block(kind, links, "")
        code = js_statements(js_kind, self.fixed(js_kind), flat,
                             split_at_anchors(flat, links, self.style), links, eol)
        if data.strip() and data.rstrip()[-1:] not in (b";", b"}") and rng.random() < 0.5:
            code = ";" + code
        text = _append_text(data, code, eol, rng, False)
        return Insertion(len(data), text, f"{js_kind}+{kind}", "end-of-script")

    def _php_code(self, kind, html_kind, links, eol):
        flat = self.block(html_kind, links, "")
        return php_statements(kind, self.fixed(kind), flat,
                              self.block(html_kind, links, eol),
                              split_at_anchors(flat, links, self.style), eol)

    def _plant_php(self, page, rng, links, eol):
        """A PHP page planted through PHP, or None to plant it as markup."""
        data = page.data
        state, close_at = _php_tail(data)
        html_kind = self.main_kind
        php_kind = self.php_kinds[rng.random() < 0.3]
        stmt = self._php_code(php_kind, html_kind, links, eol)
        form = f"{php_kind}+{html_kind}"
        if page.near_empty:
            return None
        if state == "none":
            if not self.bare_echo:
                return None
            # An echo appended to an included fragment with no open tag:
            # PHP prints it as text, and the anchors in it still count.
            text = _append_text(data, stmt, eol, rng, False)
            return Insertion(len(data), text, form, "fragment-without-open-tag")
        if state == "open":
            if rng.random() < 0.25:
                text = _append_text(data, "?>" + eol + self.block(html_kind, links, eol),
                                    eol, rng, False)
                return Insertion(len(data), text, f"php-close-then-html+{html_kind}",
                                 "after-last-statement")
            return Insertion(len(data), _append_text(data, stmt, eol, rng, False),
                             form, "after-last-statement")
        echo_tag = "<?php " + self._php_code("php-echo", html_kind, links, eol) + " ?>"
        if data[close_at + 2:].strip() == b"":
            roll = rng.random()
            if roll < 0.6:
                lead = "" if data[:close_at].endswith(b"\n") else eol
                return Insertion(close_at, lead + stmt + eol, form, "before-final-close")
            if roll < 0.8:
                return Insertion(len(data), _append_text(data, echo_tag, eol, rng),
                                 f"php-open-echo+{html_kind}", "after-php-close")
            return Insertion(len(data),
                             _append_text(data, self.block(html_kind, links, eol), eol, rng),
                             html_kind, "after-php-close")
        # A PHP page ending in markup is planted in that markup, sometimes
        # through an echo in an open tag of its own.
        if rng.random() < 0.4:
            return _html_insertion(page, rng, echo_tag, f"php-open-echo+{html_kind}",
                                   self.prefer, eol, close_at + 2)
        return _html_insertion(page, rng, self.block(html_kind, links, eol), html_kind,
                               self.prefer, eol, close_at + 2)


def _ascii_text(host):
    labels = host.split(".")
    return labels[1] if labels[0] in ("www", "m", "vip", "bbs") else labels[0]


def _html_insertion(page, rng, block, form, prefer, eol, start):
    data = page.data
    place, offset = html_places(page, rng, prefer, start)[0]
    if place == "before-body":
        lead = "" if data[:offset].endswith(b"\n") else eol
        return Insertion(offset, lead + block + eol, form, place)
    if place == "after-body":
        return Insertion(offset, eol + block, form, place)
    return Insertion(offset, _append_text(data, block, eol, rng), form, place)


# --------------------------------------------------------- choosing pages

def _weight(page):
    """Intruders favour index pages, shared fragments and the near-empty
    index files every folder of some CMSes carries."""
    name = page.rel.rsplit("/", 1)[-1].lower()
    w = 1.0
    if name.startswith(("index.", "default.", "home.")):
        w *= 3
    if page.near_empty:
        w *= 3
    if re.search(r"foot|head|bottom|top|common|public|inc|tpl|templ", page.rel.lower()):
        w *= 2
    return w


def choose_pages(pages, rng):
    n = len(pages)
    want = min(n, max(30, round(n * rng.uniform(0.05, 0.10))))
    keyed = sorted(pages, key=lambda p: rng.random() ** (1.0 / _weight(p)), reverse=True)
    return sorted(keyed[:want], key=lambda p: p.rel)


def plant_site(root, seed, name):
    rng = random.Random(f"{seed}:{name}")
    pages = scan_site(root)
    chosen = choose_pages(pages, rng)
    kits = [Source(rng, rng.choice(["casino-zh", "trade-zh"]), rng.randint(6, 14), 1),
            Source(rng, rng.choice(["pharma", "replica", "loans"]), rng.randint(3, 8), 2),
            Source(rng, rng.choice(["casino-zh", "trade-zh", "loans"]), rng.randint(2, 5), 3)]
    order = list(chosen)
    rng.shuffle(order)
    # Most infected pages carry the first campaign's block; a few carry a
    # block of their own.
    one_offs = max(2, round(len(order) * 0.15)) if len(order) >= 10 else len(order) // 5
    rest = max(1, len(order) - one_offs)
    entries = []
    for i, page in enumerate(order):
        if i < one_offs:
            source = Source(rng, rng.choice(list(THEMES)), rng.randint(1, 4))
        else:
            share = (i - one_offs) / rest
            source = kits[0 if share < 0.6 else 1 if share < 0.88 else 2]
        ins = source.plant(page, rng)
        encoded = ins.text.encode(page.encoding)
        with open(page.path, "wb") as f:
            f.write(page.data[:ins.offset] + encoded + page.data[ins.offset:])
        entries.append({
            "path": page.rel,
            "form": f"{ins.form}@{ins.place}",
            "campaign": source.campaign,
            "hosts": sorted({h for _, _, h in source.links if h in ins.text.lower()}),
            "offset": ins.offset,
            "planted": ins.text,
            "sha256": hashlib.sha256(page.data).hexdigest(),
        })
    entries.sort(key=lambda e: e["path"])
    return {"site": name, "seed": seed, "eligible": len(pages), "planted": entries}


# ------------------------------------------------------------------ verify

def verify(root, manifest, pristine=None):
    """Problems found: a planted file minus its insertion must be the
    original bytes, and the insertion must decode to the manifest's text."""
    problems = []
    for e in manifest["planted"]:
        with open(os.path.join(root, e["path"]), "rb") as f:
            data = f.read()
        for codec in ("utf-8", "gbk"):
            ins = e["planted"].encode(codec, errors="strict") \
                if _encodable(e["planted"], codec) else None
            if ins is None:
                continue
            if data[e["offset"]:e["offset"] + len(ins)] != ins:
                continue
            original = data[:e["offset"]] + data[e["offset"] + len(ins):]
            if hashlib.sha256(original).hexdigest() != e["sha256"]:
                continue
            if codec == "gbk" and _is_utf8(original):
                problems.append(f"{e['path']}: GBK block in a UTF-8 file")
            if pristine:
                with open(os.path.join(pristine, e["path"]), "rb") as f:
                    if f.read() != original:
                        problems.append(f"{e['path']}: differs from pristine")
            for host in e["hosts"]:
                if host not in e["planted"].lower():
                    problems.append(f"{e['path']}: host {host} not in block")
                if not host.endswith((".example", ".test", ".invalid")):
                    problems.append(f"{e['path']}: host {host} not reserved")
            break
        else:
            problems.append(f"{e['path']}: insertion not found at {e['offset']}")
    return problems


def _encodable(text, codec):
    try:
        text.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def _is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("plant")
    p.add_argument("--site", required=True)
    p.add_argument("--manifest", required=True)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--name", default=None)
    v = sub.add_parser("verify")
    v.add_argument("--site", required=True)
    v.add_argument("--manifest", required=True)
    v.add_argument("--pristine")
    args = parser.parse_args(argv)

    if args.command == "plant":
        name = args.name or os.path.basename(os.path.normpath(args.site))
        manifest = plant_site(args.site, args.seed, name)
        with open(args.manifest, "w", encoding="utf-8") as f:
            json.dump(manifest, f, ensure_ascii=False, indent=1)
        k, m = len(manifest["planted"]), manifest["eligible"]
        print(f"planted {k} of {m} pages ({100.0 * k / m if m else 0:.1f} %)")
        return 0

    with open(args.manifest, encoding="utf-8") as f:
        manifest = json.load(f)
    problems = verify(args.site, manifest, args.pristine)
    for line in problems:
        print(line)
    print(f"verified {len(manifest['planted']) - len(problems)} of "
          f"{len(manifest['planted'])} planted pages")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
