#!/usr/bin/env python3
"""cut --reference on a real tree: the site as Debian's dokuwiki package
ships it is the clean copy; a copy of it is edited by its owner (a changed
footer, notes of the owner's appended to pages, a new page) and then planted
the ways intruders plant: after the end, right before </body>, at the very
top of the page, and at both ends. The cut must take out every planted block
and nothing else: each file must come out as the owner left it, the copy
must be left as it was, the pages the copy decides must say so, and the
owner's link-free additions must be reported kept.

usage: reference_real_tree_test.py TARSK [TREE]

TREE defaults to /usr/share/dokuwiki (scripts/install-deps.sh test installs
the package). Without it a small sample tree stands in, unless
TARSK_REAL_TREES=required, as scripts/test.sh sets it: then the test fails."""

import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

TARSK = sys.argv[1]
TREE = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/dokuwiki"
PAGE_EXTENSIONS = (".htm", ".html", ".shtml", ".php", ".js", ".tpl")
SEED = 39

# A CMS-shaped stand-in where the package is absent: pages ending in HTML,
# in open PHP code and in a closed "?>", a script, and a folder index.
SAMPLE = {
    "index.php": "<?php\nrequire 'inc/init.php';\nrender('start');\n",
    "doku.php": "<?php\n$ID = 'start';\ninclude 'inc/main.php';\n?>\n",
    "inc/init.php": "<?php\nfunction render($id) {\n    echo page($id);\n}\n",
    "inc/main.php": "<!DOCTYPE html>\n<html>\n<head><title><?php echo $ID; ?></title></head>\n"
                    "<body>\n<div id=\"page\"><?php tpl_content(); ?></div>\n"
                    "<div class=\"footer\">Powered by the wiki</div>\n</body>\n</html>\n",
    "lib/index.html": "<html><head><title>nothing</title></head><body></body></html>\n",
    "lib/tpl/main.php": "<html>\n<body>\n<?php tpl_header(); ?>\n<main>text</main>\n"
                        "<?php tpl_footer(); ?>\n</body>\n</html>\n",
    "lib/tpl/footer.html": "<footer>\n  <p>Licence: CC BY-SA</p>\n  <p>Wiki engine</p>\n"
                           "</footer>\n",
    "lib/scripts/page.js": "function toc() {\n    return document.getElementById('toc');\n}\n",
    "lib/scripts/edit.js": "var editor = {\n    open: function () { return true; }\n};\n",
    "lib/exe/css.php": "<?php\nheader('Content-Type: text/css');\necho css();\n",
    "help.html": "<html>\n<body>\n<h1>Help</h1>\n<p>Ask the admin.</p>\n</body>\n</html>\n",
    "about.html": "<html>\n<body>\n<h1>About</h1>\n<p>A wiki.</p>\n</body>\n</html>\n",
}

SPAM = {
    "end": "cheap-pills.example",
    "body": "casino-win.example",
    "top": "loans-fast.example",
}
WORDS = ["cheap", "best price", "win now", "fast loan", "discount", "buy online"]


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def files_of(root):
    found = {}
    for folder, folders, names in os.walk(root):
        folders.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            found[os.path.relpath(path, root)] = path
    return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def digest(root):
    return {rel: hashlib.sha256(read(path)).hexdigest() for rel, path in files_of(root).items()}


def is_page(rel):
    return rel.endswith(PAGE_EXTENSIONS)


def anchor(host, rng):
    return '<a href="http://%s/%d.html">%s</a>' % (host, rng.randrange(1000), rng.choice(WORDS))


def code_left_open(text):
    """Whether PHP code runs to the end of the file (a last <?php with no ?>)."""
    opened = text.rfind(b"<?php")
    return opened >= 0 and text.find(b"?>", opened) < 0


def planted_at_end(rel, text, rng):
    host = SPAM["end"]
    if rel.endswith(".js"):
        block = "document.write('%s');\n" % anchor(host, rng)
    elif rel.endswith(".php") and code_left_open(text):
        block = "echo '%s';\n" % anchor(host, rng)
    else:
        block = '<div style="display:none">%s</div>\n' % anchor(host, rng)
    lead = b"" if text.endswith(b"\n") else b"\n"
    return text + lead + block.encode()


def planted_before_body_end(text, rng):
    at = text.lower().rfind(b"</body>")
    block = '<div style="position:absolute;left:-999px">%s</div>\n' % anchor(SPAM["body"], rng)
    return text[:at] + block.encode() + text[at:]


def planted_at_top(rel, text, rng):
    host = SPAM["top"]
    if rel.endswith(".js"):
        block = "document.write('%s');\n" % anchor(host, rng)
    elif rel.endswith(".php") and text.startswith(b"<?php"):
        block = "<?php echo '%s'; ?>" % anchor(host, rng)
    else:
        block = "%s\n" % anchor(host, rng)
    return block.encode() + text


def owner_changes_footer(text):
    """A line in the middle of the page reworded, as an owner edits a footer."""
    lines = text.split(b"\n")
    middle = len(lines) // 2
    lines[middle] = lines[middle] + b" <!-- reworded by the owner -->"
    return b"\n".join(lines)


def main():
    real = os.path.isdir(TREE)
    if not real and os.environ.get("TARSK_REAL_TREES") == "required":
        fail("no tree at %s (scripts/install-deps.sh test installs dokuwiki)" % TREE)
    work = tempfile.mkdtemp(prefix="tarsk-reference.")
    try:
        run(work, real)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(work, real):
    reference = os.path.join(work, "reference")
    site = os.path.join(work, "site")
    owned = os.path.join(work, "owned")
    if real:
        # As shipped, with the package's links into its other folders
        # (templates, plugins, configuration) laid in as the files they are.
        shutil.copytree(TREE, reference, symlinks=False, ignore_dangling_symlinks=True)
        print("tree: %s (Debian's package)" % TREE)
    else:
        for rel, text in SAMPLE.items():
            write(os.path.join(reference, rel), text.encode())
        print("tree: a sample of %d pages (no %s here)" % (len(SAMPLE), TREE))
    shutil.copytree(reference, site, symlinks=True)

    rng = random.Random(SEED)
    pages = sorted(rel for rel in files_of(site) if is_page(rel))
    with_body = [rel for rel in pages if b"</body>" in read(os.path.join(site, rel)).lower()]
    html_like = [rel for rel in pages if rel.endswith((".html", ".htm"))]

    # The owner's edits first: they are what the cut must leave.
    share = max(1, len(pages) // 100)
    footers = rng.sample([rel for rel in pages if read(os.path.join(site, rel)).count(b"\n") > 4],
                         share)
    notes = rng.sample([rel for rel in html_like if rel not in footers], min(share, 3))
    for rel in footers:
        path = os.path.join(site, rel)
        write(path, owner_changes_footer(read(path)))
    for rel in notes:
        path = os.path.join(site, rel)
        text = read(path)
        write(path, text + (b"" if text.endswith(b"\n") else b"\n") +
              b"<p class=\"note\">Kept up by the owner since 2019.</p>\n")
    new_page = os.path.join("owner", "partners.html")
    write(os.path.join(site, new_page),
          b"<html>\n<body>\n<p>Our friends: <a href=\"https://partner.example/\">Partner</a>"
          b"</p>\n</body>\n</html>\n")
    # A page whose copy is a link leading out of the copy, to the page
    # itself: the copy is not read there, and the evidence decides.
    linked_out = "linked-out.html"
    write(os.path.join(site, linked_out), b"<html>\n<body>\n<p>own</p>\n</body>\n</html>\n")
    os.symlink(os.path.join(site, linked_out), os.path.join(reference, linked_out))
    shutil.copytree(site, owned, symlinks=True)

    # Then the intruder: 5 % of the pages at the end, a share of those with a
    # </body> right before it, some at the very top and some at both ends;
    # one page the owner reworded and one with the owner's note get theirs
    # too.
    free = [rel for rel in pages if rel not in footers and rel not in notes]
    rng.shuffle(free)
    count = max(4, len(pages) // 20)
    body_pages = [rel for rel in with_body if rel in free][:max(1, min(len(with_body) // 2, count))]
    rest = [rel for rel in free if rel not in body_pages]
    end_pages = rest[:count]
    top_pages = rest[count:2 * count]
    both_pages = rest[2 * count:2 * count + max(1, count // 4)]
    planted = {}
    for rel in end_pages:
        planted[rel] = ["end"]
    for rel in body_pages:
        planted[rel] = ["before </body>"]
    for rel in top_pages:
        planted[rel] = ["top"]
    for rel in both_pages:
        planted[rel] = ["top", "end"]
    planted[footers[0]] = ["end"]
    planted[notes[0]] = ["top"]
    planted[linked_out] = ["end"]
    for rel, places in planted.items():
        path = os.path.join(site, rel)
        text = read(path)
        if "end" in places:
            text = planted_at_end(rel, text, rng)
        if "before </body>" in places:
            text = planted_before_body_end(text, rng)
        if "top" in places:
            text = planted_at_top(rel, text, rng)
        write(path, text)
    by_place = {}
    for places in planted.values():
        key = " and ".join(places)
        by_place[key] = by_place.get(key, 0) + 1
    print("%d pages of %d files; planted %d pages: %s" % (
        len(pages) + 2, len(files_of(site)), len(planted),
        ", ".join("%s %d" % item for item in sorted(by_place.items()))))
    print("owner's edits: %d footers reworded, %d notes appended, 1 new page" % (
        len(footers), len(notes)))

    copy_before = digest(reference)
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
    env.setdefault("XDG_RUNTIME_DIR", work)

    # Nothing the owner did is cut: a dry run on the owner's tree changes
    # nothing.
    dry = subprocess.run([TARSK, "cut", "--dry-run", "--json", "--reference", reference, owned],
                         capture_output=True, text=True, env=env)
    if dry.returncode != 0:
        fail("dry run on the owner's tree exited %d: %s" % (dry.returncode, dry.stderr[:400]))
    summary = json.loads(dry.stdout.splitlines()[-1])["summary"]
    if summary["changed"] != 0:
        changed = [json.loads(line)["path"] for line in dry.stdout.splitlines()
                   if '"outcome":"changed"' in line]
        fail("a dry run on the owner's tree would change %s" % changed[:5])

    # For the figures: what the evidence alone would make of the planted tree.
    start = time.monotonic()
    alone = subprocess.run([TARSK, "cut", "--dry-run", "--json", site],
                           capture_output=True, text=True, env=env)
    alone_seconds = time.monotonic() - start
    alone_changed = {os.path.relpath(o["path"], site) for o in map(json.loads,
                     alone.stdout.splitlines()) if o.get("outcome") == "changed"}
    alone_cleaned = sum(1 for rel in planted if rel in alone_changed)
    start = time.monotonic()
    subprocess.run([TARSK, "cut", "--dry-run", "--json", "--reference", reference, site],
                   capture_output=True, env=env)
    print("dry runs: the evidence alone would change %d pages, %d of the %d planted, in %.2f s;"
          " with the copy, %.2f s" % (len(alone_changed), alone_cleaned, len(planted),
                                      alone_seconds, time.monotonic() - start))

    start = time.monotonic()
    cut = subprocess.run([TARSK, "cut", "--json", "--reference", reference, site],
                         capture_output=True, text=True, env=env)
    seconds = time.monotonic() - start
    if cut.returncode != 0:
        fail("cut exited %d: %s" % (cut.returncode, cut.stderr[:400]))
    objects = [json.loads(line) for line in cut.stdout.splitlines()]
    by_path = {os.path.relpath(o["path"], site): o for o in objects if "path" in o}
    summary = objects[-1]["summary"]

    problems = []
    expected = files_of(owned)
    after = files_of(site)
    if sorted(expected) != sorted(after):
        problems.append("files came or went: %s" % sorted(set(expected) ^ set(after))[:5])
    for rel, path in expected.items():
        if rel in after and read(after[rel]) != read(path):
            problems.append("%s is not as the owner left it" % rel)
    for rel, path in after.items():
        for host in SPAM.values():
            if host.encode() in read(path):
                problems.append("%s still links %s" % (rel, host))
    if digest(reference) != copy_before:
        problems.append("the clean copy was changed")
    decided_by_copy = [rel for rel in planted if rel not in (footers[0], linked_out)]
    for rel in decided_by_copy:
        if by_path.get(rel, {}).get("decided_by") != "reference":
            problems.append("%s was not decided by the copy" % rel)
    for rel in (footers[0], linked_out, new_page):
        if by_path.get(rel, {}).get("decided_by"):
            problems.append("%s was decided by the copy, which does not hold it as it is" % rel)
    for rel in notes:
        kept = by_path.get(rel, {}).get("kept", [])
        if not any("owner" in " ".join(k["reasons"]) and "Kept up by the owner" in k["text"]
                   for k in kept):
            problems.append("%s: the owner's note is not reported kept" % rel)
    if problems:
        for problem in problems[:20]:
            print("  " + problem)
        fail("%d problems" % len(problems))

    owners = sum(1 for rel in notes if by_path.get(rel, {}).get("kept"))
    print("cut: %d pages changed, %d decided by the copy (%d of them its exact copy), "
          "%d owner's notes kept; %.2f s" % (
              summary["changed"], summary.get("by_reference", 0),
              summary.get("by_reference", 0) - sum(1 for o in objects if o.get("decided_by") and
                                                   (o.get("cut") or o.get("kept"))),
              owners, seconds))
    print("every planted block cut, every owner's edit kept, the copy untouched")


if __name__ == "__main__":
    main()
