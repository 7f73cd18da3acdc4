#!/usr/bin/env python3
"""Plants spam links in a copy of a real site the way intruders do, and
afterwards measures what a cut left behind.

  plant.py plant   --site DIR --manifest FILE [--seed N]
  plant.py check   --site DIR --pristine DIR --manifest FILE --cut-json FILE
                   [--pristine-json FILE] [--seconds S] [--examples N]
                   [--figures FILE]
  plant.py same    --site DIR --reference DIR --cut-json FILE
                   [--examples N] [--figures FILE]

"plant" changes files in DIR and writes the manifest. "check" compares the
cut tree with the pristine copy and prints the figures; it exits 1 when a
goal is missed. It reads only the manifest and the trees, so it measures
the runs of any planter that writes the same manifest: {"site", "seed",
"eligible", "planted": [{"path", "form", "campaign", "hosts", "offset",
"planted", "sha256"}]}, offset being where the block went into the
original bytes. --pristine-json is the --json report of a dry run on the
pristine tree: every page it would change counts against the cut. "same" tells whether DIR is byte for byte the reference
again (after an undo); it exits 1 when a file differs.
"""

import argparse
import difflib
import hashlib
import json
import os
import random
import re
import sys

PAGE_EXTS = (".htm", ".html", ".shtml", ".php", ".js", ".tpl")

# Made-up hosts under reserved top-level names, so that no real domain is
# ever linked. Casino, pharmacy and loan names, as real campaigns use.
SPAM_HOSTS = [
    "royal-casino-bonus.example", "www.jackpot-slots24.test",
    "lucky-spin-casino.example", "vegas-palace-online.test",
    "cheap-meds-online.example", "rx-discount-pharmacy.test",
    "www.pills-express.example", "bluepill-store.test",
    "quick-payday-loans.example", "fastcash-loan24.test",
    "credit-now-approved.example", "replica-watch-outlet.test",
    "seo-backlinks-cheap.example", "macau-gaming88.test",
    "fake-invoice-service.example", "www.bet365-mirror.test",
]
PATHS = ["/", "", "/bonus/?ref=7731", "/buy-cheap.html", "/index.php?id=42",
         "/casino/free-spins/", "/loans/apply.html", "/shop/"]
TEXTS = ["online casino", "free spins", "cheap viagra", "buy cialis online",
         "payday loans", "fast cash", "replica watches", "best casino bonus",
         "澳门赌场", "代开发票", "网上赌场", "no prescription pharmacy",
         "quick loan", "slot machines"]
HIDDEN_STYLES = [
    "display:none",
    "position:absolute;left:-9999px",
    "overflow:hidden;height:1px",
    "font-size:0px",
    "visibility:hidden",
    "display: none;",
    "position:absolute; top:-1000px; left:-9999px;",
]


def anchor(rng, host, upper):
    """One link, in one of the spellings found in real infections."""
    url = rng.choice(["http://", "https://"]) + host + rng.choice(PATHS)
    text = rng.choice(TEXTS)
    if upper:
        return rng.choice([
            '<A HREF="%s">%s</A>' % (url, text),
            '<A href="%s" TARGET="_blank">%s</A>' % (url, text),
            '<A HREF=%s>%s</A>' % (url, text),
        ])
    return rng.choice([
        '<a href="%s">%s</a>' % (url, text),
        "<a href='%s' target=_blank>%s</a>" % (url, text),
        '<a href=%s title="%s">%s</a>' % (url, text, text),
        '<a rel="dofollow" href="%s">%s</a>' % (url, text),
        '<a href="%s" target="_blank">%s</a>' % (url, text),
    ])


def link_set(rng, hosts):
    """1-4 links, each a host of its own, joined the way they are seen."""
    count = rng.randint(1, min(4, len(hosts)))
    chosen = rng.sample(hosts, count)
    upper = rng.random() < 0.25
    links = [anchor(rng, h, upper) for h in chosen]
    sep = rng.choice([" ", "\n", "<br>", " | ", "&nbsp;", "<br />\n"])
    return {"hosts": chosen, "links": sep.join(links)}


def end_of(data):
    """What the file ends with, ignoring trailing white space."""
    return data.rstrip(b" \t\r\n")


def ends_in_markup(data):
    """Whether a PHP file ends outside PHP code (after a final ?>, or a
    template whose last part is markup). Follows strings and comments well
    enough that a "?>" inside a string does not count."""
    i, n, in_php = 0, len(data), False
    while i < n:
        if not in_php:
            at = data.find(b"<?", i)
            if at < 0:
                return True
            in_php, i = True, at + 2
            continue
        c = data[i:i + 1]
        if data.startswith(b"?>", i):
            in_php, i = False, i + 2
        elif c in (b"'", b'"'):
            i += 1
            while i < n and data[i:i + 1] != c:
                i += 2 if data[i:i + 1] == b"\\" else 1
            i += 1
        elif c == b"#" or data.startswith(b"//", i):
            # A line comment ends at the line's end or at "?>".
            while i < n and data[i:i + 1] != b"\n" \
                    and not data.startswith(b"?>", i):
                i += 1
        elif data.startswith(b"/*", i):
            end = data.find(b"*/", i + 2)
            i = n if end < 0 else end + 2
        elif data.startswith(b"<<<", i):
            m = re.match(rb"<<<[ \t]*['\"]?(\w+)['\"]?\r?\n", data[i:])
            if not m:
                i += 3
                continue
            end = re.compile(rb"\n[ \t]*" + m.group(1) + rb"\b").search(
                data, i + m.end() - 1)
            i = n if not end else end.end()
        else:
            i += 1
    return not in_php


def eol(data):
    return b"\r\n" if b"\r\n" in data[:4000] else b"\n"


def php_quote(text, quote):
    if quote == "'":
        return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') \
        .replace("$", "\\$").replace("\n", "\\n") + '"'


def js_quote(text, quote):
    return quote + text.replace("\\", "\\\\").replace(quote, "\\" + quote) \
        .replace("\n", "\\n") + quote


def hidden(rng, links):
    style = rng.choice(HIDDEN_STYLES)
    tag = rng.choice(["div", "div", "span", "p"])
    if rng.random() < 0.3:
        return '<%s style="%s">\n%s\n</%s>' % (tag, style, links, tag)
    return '<%s style="%s">%s</%s>' % (tag, style, links, tag)


def append(data, block, rng):
    """Appends a block on a line of its own, as a careless intruder does:
    sometimes followed by blank lines, sometimes with no final newline."""
    nl = eol(data)
    pre = b"" if data.endswith(b"\n") or not data else nl
    tail = rng.choice([nl, nl, nl, b"", nl * 3, nl + nl])
    return len(data), data + pre + block + tail, pre + block + tail


def plant_markup(data, links, rng):
    """A page whose end is markup: after </html>, on the same line or the
    next, bare or hidden, or a hidden block just before </body>."""
    forms = ["after-end", "after-end", "hidden-after-end", "hidden-after-end"]
    low = data.lower()
    html_at = low.rfind(b"</html>")
    at_end = html_at >= 0 and not data[html_at + 7:].strip()
    if at_end:
        forms += ["same-line-after-html", "same-line-after-html"]
    body_at = low.rfind(b"</body>")
    if body_at >= 0 and at_end:
        forms.append("hidden-before-body")
    form = rng.choice(forms)
    text = links if form == "after-end" else hidden(rng, links)
    block = text.encode()
    if form == "same-line-after-html":
        at = html_at + 7
        return form, at, data[:at] + block + data[at:], block
    if form == "hidden-before-body":
        return form, body_at, data[:body_at] + block + data[body_at:], block
    at, out, planted = append(data, block, rng)
    return form, at, out, planted


def plant_php(data, links, rng):
    """PHP: after a final ?> (or a template's closing markup) an echo block
    or plain markup; in a file that stays in PHP to its end, an echo
    statement."""
    if ends_in_markup(data):
        if rng.random() < 0.5:
            return plant_markup(data, links, rng)
        payload = links if rng.random() < 0.6 else hidden(rng, links)
        q = rng.choice(["'", '"'])
        block = ("<?php echo %s; ?>" % php_quote(payload, q)).encode()
        at, out, planted = append(data, block, rng)
        return "php-echo-block", at, out, planted
    payload = links if rng.random() < 0.7 else hidden(rng, links)
    q = rng.choice(["'", '"'])
    verb = rng.choice(["echo ", "echo ", "print "])
    block = (verb + php_quote(payload, q) + ";").encode()
    at, out, planted = append(data, block, rng)
    return "php-echo-statement", at, out, planted


def plant_js(data, links, rng):
    """A document.write of the links, appended to the script."""
    payload = links if rng.random() < 0.7 else hidden(rng, links)
    call = rng.choice(["document.write", "document.write", "document.writeln"])
    block = ("%s(%s);" % (call, js_quote(payload, rng.choice(['"', "'"])))) \
        .encode()
    # Minified scripts often get the statement on their last line.
    if data and not data.endswith(b"\n") and data.endswith(b";") \
            and rng.random() < 0.4:
        return "js-write-same-line", len(data), data + block, block
    at, out, planted = append(data, block, rng)
    return "js-write", at, out, planted


def page_kind(path):
    ext = os.path.splitext(path)[1].lower()
    if ext == ".js":
        return "script"
    if ext == ".php":
        with open(path, "rb") as f:
            data = f.read()
        return "markup" if ends_in_markup(data) else "php"
    return "markup"


def eligible_pages(root):
    pages = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.lower().endswith(PAGE_EXTS) and os.path.isfile(path) \
                    and not os.path.islink(path):
                pages.append(os.path.relpath(path, root))
    return pages


def cmd_plant(args):
    site = os.path.basename(os.path.normpath(args.site))
    # A string seed is stable across Python versions and runs.
    rng = random.Random("%d:%s" % (args.seed, args.name or site))
    pages = eligible_pages(args.site)
    share = rng.uniform(0.05, 0.10)
    count = min(len(pages), max(30, round(len(pages) * share)))
    # Mostly a plain sample; but each kind of ending (markup, a script, PHP
    # to the end of the file) gets a few pages, so that every way of
    # planting is tried even on a site made almost all of one kind.
    kinds = {}
    for rel in pages:
        kinds.setdefault(page_kind(os.path.join(args.site, rel)), []).append(rel)
    chosen = set()
    for kind in sorted(kinds):
        chosen.update(rng.sample(kinds[kind], min(8, len(kinds[kind]))))
    rest = sorted(set(pages) - chosen)
    chosen.update(rng.sample(rest, max(0, min(len(rest), count - len(chosen)))))
    chosen = sorted(chosen)
    count = len(chosen)

    # Real infections put the same block on many pages; a few pages get a
    # block of their own.
    hosts = SPAM_HOSTS[:]
    rng.shuffle(hosts)
    campaigns = [link_set(rng, hosts[0:4]), link_set(rng, hosts[4:7]),
                 link_set(rng, hosts[7:9])]
    one_off_hosts = hosts[9:]
    one_offs = set(rng.sample(range(count), max(3, count // 12)))

    entries = []
    for i, rel in enumerate(chosen):
        path = os.path.join(args.site, rel)
        with open(path, "rb") as f:
            data = f.read()
        if i in one_offs:
            lset, campaign = link_set(rng, one_off_hosts), None
        else:
            campaign = rng.choices([0, 1, 2], weights=[5, 3, 2])[0]
            lset = campaigns[campaign]
        ext = os.path.splitext(rel)[1].lower()
        if ext == ".js":
            form, at, out, planted = plant_js(data, lset["links"], rng)
        elif ext == ".php":
            form, at, out, planted = plant_php(data, lset["links"], rng)
        else:
            form, at, out, planted = plant_markup(data, lset["links"], rng)
        with open(path, "wb") as f:
            f.write(out)
        entries.append({
            "path": rel, "form": form, "campaign": campaign,
            "hosts": lset["hosts"], "offset": at,
            "planted": planted.decode("utf-8"),
            "sha256": hashlib.sha256(data).hexdigest(),
        })
    manifest = {"site": args.name or site, "seed": args.seed,
                "eligible": len(pages), "planted": entries}
    with open(args.manifest, "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)
    print("planted %d of %d pages (%.1f %%)" % (
        count, len(pages), 100.0 * count / max(1, len(pages))))


def tree(root):
    """Every path below root with what it is: bytes for a file, the target
    for a link, None for a folder."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                out[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                out[rel] = ("dir", None)
            else:
                out[rel] = ("file", path)
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


def differing(a_root, b_root):
    """Paths whose kind or content differ between two trees."""
    a, b = tree(a_root), tree(b_root)
    diff = []
    for rel in sorted(set(a) | set(b)):
        x, y = a.get(rel), b.get(rel)
        if x is None or y is None or x[0] != y[0]:
            diff.append(rel)
        elif x[0] == "link" and x[1] != y[1]:
            diff.append(rel)
        elif x[0] == "file" and read(x[1]) != read(y[1]):
            diff.append(rel)
    return diff


def only_white_space_left(original, result, offset):
    """True when result is original with nothing but white space where the
    planted text stood: the blank lines, or the line end, of a line that
    was cut."""
    head, tail = original[:offset], original[offset:]
    if len(result) < len(original) or not result.startswith(head) \
            or not result.endswith(tail):
        return False
    return not result[len(head):len(result) - len(tail)].strip()


WHITE_SPACE = b" \t\r\n\f\v"


def lost_own_bytes(original, result):
    """True when some byte of the original, other than white space, is not
    in the result in its order: the result is not the original with bytes
    added and white space changed."""
    # The common head and tail hold most of a file; only what lies between
    # needs the byte-by-byte walk.
    head = len(os.path.commonprefix([original, result]))
    tail = 0
    limit = min(len(original), len(result)) - head
    while tail < limit and original[-1 - tail] == result[-1 - tail]:
        tail += 1
    wanted = original[head:len(original) - tail].translate(None, WHITE_SPACE)
    within = result[head:len(result) - tail]
    at = 0
    for byte in wanted:
        at = within.find(byte, at)
        if at < 0:
            return True
        at += 1
    return False


ANCHOR_TAG = re.compile(r"</?a\b", re.I)
TAG = re.compile(r"<[^<>]+>")
STATEMENT = re.compile(
    r"document\.write(?:ln)?\s*\(|<\?php\b|\?>|\becho\b|\bprint\b")


def wrapper_parts(planted):
    """The parts of a planted block that are not its links: its tags other
    than <a> and </a>, the statements that write it, and the PHP tags that
    open or close around it."""
    parts = [t for t in TAG.findall(planted) if not ANCHOR_TAG.match(t)]
    parts += STATEMENT.findall(planted)
    return sorted(set(parts))


# How far from the insertion point a planted part is looked for.
NEAR = 256


# A planter writes its block in UTF-8, or in the page's own GBK; the
# manifest holds it decoded.
BLOCK_ENCODINGS = ("utf-8", "gbk")


def encoded(text):
    out = []
    for name in BLOCK_ENCODINGS:
        try:
            out.append(text.encode(name))
        except UnicodeEncodeError:
            pass
    return out


def emptied_wrapper(entry, original, result):
    """The first part of the planted block's wrapper still standing in the
    result near where the block went in, or None. A part stands when the
    result holds it there more often than the original did: the cut adds
    nothing, so the extra one is planted. The result's window is the
    original's with what the cut left of the block inside it."""
    at = entry["offset"]
    left = max(0, len(result) - len(original))
    here = result[max(0, at - NEAR):at + left + NEAR]
    before = original[max(0, at - NEAR):at + NEAR]
    for part in wrapper_parts(entry["planted"]):
        if any(here.count(raw) > before.count(raw) for raw in encoded(part)):
            return part
    return None


def would_change(path, root):
    """The pages a dry run's --json report says the cut would change,
    relative to the tree it ran on."""
    pages = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("{"):
                continue
            rec = json.loads(line)
            if rec.get("outcome") == "changed":
                pages.append(os.path.relpath(rec["path"], root))
    return sorted(pages)


def show_diff(before, after, name, limit=14):
    lines = list(difflib.unified_diff(
        before.decode("utf-8", "replace").splitlines(),
        after.decode("utf-8", "replace").splitlines(),
        "pristine/" + name, "after-cut/" + name, n=1, lineterm=""))
    for text in lines[:limit]:
        print("      " + (text if len(text) < 220 else text[:220] + " ..."))
    if len(lines) > limit:
        print("      ... (%d more diff lines)" % (len(lines) - limit))


def load_cut(path):
    summary, refused = {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("{"):
                continue
            rec = json.loads(line)
            if "summary" in rec:
                summary = rec["summary"]
            elif rec.get("outcome") == "refused":
                refused.append(rec)
    return summary, refused


def pct(n, d):
    return 100.0 * n / d if d else 100.0


def cmd_check(args):
    with open(args.manifest, encoding="utf-8") as f:
        manifest = json.load(f)
    entries = manifest["planted"]
    summary, refused = load_cut(args.cut_json)
    planted_paths = {e["path"] for e in entries}

    missed, inexact, exact, blank_only = [], [], 0, 0
    emptied = []
    for e in entries:
        after = read(os.path.join(args.site, e["path"]))
        before = read(os.path.join(args.pristine, e["path"]))
        low = after.decode("utf-8", "replace").lower()
        cleaned = not any(h.lower() in low for h in e["hosts"])
        if not cleaned:
            missed.append((e, before, after))
        if after == before:
            exact += 1
        elif only_white_space_left(before, after, e["offset"]):
            exact += 1
            blank_only += 1
        else:
            inexact.append((e, before, after))
            part = emptied_wrapper(e, before, after) if cleaned else None
            if part:
                emptied.append((e, part, after))

    changed = differing(args.pristine, args.site)
    others = [p for p in changed if p not in planted_paths]
    lost = []
    for rel in changed:
        a, b = os.path.join(args.pristine, rel), os.path.join(args.site, rel)
        if not os.path.isfile(a) or os.path.islink(a):
            continue
        if not os.path.isfile(b) or os.path.islink(b) \
                or lost_own_bytes(read(a), read(b)):
            lost.append(rel)
    pristine_changes = would_change(args.pristine_json, args.pristine) \
        if args.pristine_json else None

    n = len(entries)
    removed = n - len(missed)
    goals = {
        "planted links removed": removed == n,
        "other files changed": not others,
        "planted pages exact": pct(exact, n) >= 95.0,
        "own bytes lost": not lost,
        "emptied wrappers": not emptied,
    }
    if pristine_changes is not None:
        goals["pristine would change"] = not pristine_changes
    print("  planted links removed : %d of %d (%.1f %%)  goal 100 %%"
          % (removed, n, pct(removed, n)))
    print("  other files changed   : %d  goal 0" % len(others))
    print("  planted pages exact   : %d of %d (%.1f %%), %d of them with blank"
          " lines or a line end left  goal >= 95 %%" % (exact, n, pct(exact, n), blank_only))
    print("  own bytes lost        : %d files  goal 0" % len(lost))
    print("  emptied wrappers      : %d pages  goal 0" % len(emptied))
    if pristine_changes is not None:
        print("  pristine would change : %d pages  goal 0" % len(pristine_changes))
    print("  refused               : %s" % summary.get("refused", "?"))
    print("  seconds               : %s wall, %s by the tool's summary"
          % (args.seconds or "?", summary.get("seconds", "?")))

    forms = {}
    for e in entries:
        forms.setdefault(e["form"], [0, 0])[0] += 1
    for e, _, _ in missed:
        forms[e["form"]][1] += 1
    print("  by form (planted/missed): " + ", ".join(
        "%s %d/%d" % (k, v[0], v[1]) for k, v in sorted(forms.items())))

    shown = args.examples
    for e, before, after in missed[:shown]:
        print("  MISSED %s (%s):" % (e["path"], e["form"]))
        print("      planted: %r" % e["planted"])
        tail = after[-300:].decode("utf-8", "replace")
        print("      file ends: %r" % tail)
    if len(missed) > shown:
        print("  missed as well: " + ", ".join(
            e["path"] for e, _, _ in missed[shown:]))
    missed_paths = {e["path"] for e, _, _ in missed}
    inexact = [x for x in inexact if x[0]["path"] not in missed_paths]
    for e, before, after in inexact[:shown]:
        print("  NOT EXACT %s (%s):" % (e["path"], e["form"]))
        print("      planted: %r" % e["planted"])
        show_diff(before, after, e["path"])
    for rel in others[:shown]:
        print("  OTHER FILE CHANGED %s:" % rel)
        a, b = os.path.join(args.pristine, rel), os.path.join(args.site, rel)
        if os.path.isfile(a) and os.path.isfile(b) \
                and not os.path.islink(a) and not os.path.islink(b):
            show_diff(read(a), read(b), rel)
        else:
            print("      present before: %s, after: %s" % (
                os.path.lexists(a), os.path.lexists(b)))
    for rel in lost[:shown]:
        print("  OWN BYTES LOST %s" % rel)
    for e, part, after in emptied[:shown]:
        print("  EMPTIED WRAPPER %s (%s): %r left" % (e["path"], e["form"], part))
        print("      planted: %r" % e["planted"])
        tail = after[max(0, e["offset"] - 80):e["offset"] + len(e["planted"]) + 80]
        print("      result there: %r" % tail.decode("utf-8", "replace"))
    for rel in (pristine_changes or []):
        print("  PRISTINE WOULD CHANGE %s" % rel)
    for rec in refused[:shown]:
        print("  REFUSED %s: %s" % (rec.get("path"), rec.get("message", "")))

    if args.figures:
        with open(args.figures, "w", encoding="utf-8") as f:
            f.write("%d/%d\t%d\t%d/%d (%.1f %%)\t%d\t%d\t%s\t%s\t%s\n" % (
                removed, n, len(others), exact, n, pct(exact, n), len(lost),
                len(emptied),
                "-" if pristine_changes is None else len(pristine_changes),
                summary.get("refused", "?"), args.seconds or "?"))

    failed = [k for k, ok in goals.items() if not ok]
    if failed:
        print("  goals missed: " + ", ".join(failed))
        return 1
    return 0


def cmd_same(args):
    summary, _ = load_cut(args.cut_json)
    diff = differing(args.reference, args.site)
    changed = summary.get("changed", 0)
    print("  undo                  : %d of %d changed files back to their"
          " planted bytes, %d paths differ from the planted copy"
          % (max(0, changed - len(diff)), changed, len(diff)))
    for rel in diff[:args.examples]:
        print("  NOT PUT BACK %s" % rel)
    if args.figures:
        with open(args.figures, "a", encoding="utf-8") as f:
            f.write("%d/%d\n" % (max(0, changed - len(diff)), changed))
    return 1 if diff else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("plant")
    p.add_argument("--site", required=True)
    p.add_argument("--manifest", required=True)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--name")
    c = sub.add_parser("check")
    c.add_argument("--site", required=True)
    c.add_argument("--pristine", required=True)
    c.add_argument("--manifest", required=True)
    c.add_argument("--cut-json", required=True)
    c.add_argument("--pristine-json",
                   help="the --json report of a dry run on the pristine tree")
    c.add_argument("--seconds")
    c.add_argument("--examples", type=int, default=5)
    c.add_argument("--figures", help="write the figures here, one line")
    s = sub.add_parser("same")
    s.add_argument("--site", required=True)
    s.add_argument("--reference", required=True)
    s.add_argument("--cut-json", required=True)
    s.add_argument("--examples", type=int, default=5)
    s.add_argument("--figures", help="add the undo figure to this file")
    args = parser.parse_args()
    if args.command == "plant":
        cmd_plant(args)
        return 0
    if args.command == "check":
        return cmd_check(args)
    return cmd_same(args)


if __name__ == "__main__":
    sys.exit(main())
