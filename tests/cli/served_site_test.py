#!/usr/bin/env python3
"""A converted site still serves the same text: a small site in code page 936
with PHP pages is served by PHP's own web server and read by an HTTP client
and by headless Chromium, then converted to UTF-8 with the command line's
defaults and read again. Every page must give the same visible text, decoded
by what it declares, with no PHP warning or error; converting back must give
every file back byte for byte.

usage: served_site_test.py TARSK"""

import html.parser
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

TARSK = sys.argv[1]

# Served as Apache serves a site without a default charset: static files with
# a bare type, PHP as PHP writes it.
ROUTER = """<?php
$path = __DIR__ . '/site' . parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
if (str_ends_with($path, '.php')) return false;
$types = ['html' => 'text/html', 'css' => 'text/css', 'js' => 'text/javascript'];
header('Content-Type: ' . ($types[pathinfo($path, PATHINFO_EXTENSION)] ?? 'text/plain'));
readfile($path);
"""

SITE = {
    # A header() call, an include, the closing tag and an echo of a string.
    "index.php": "<?php\nheader('Content-Type: text/html; charset=gbk');\n"
                 "require 'inc/common.php';\n$title = '首页';\n?>\n"
                 "<html><head><meta charset=\"gbk\"><title><?= $title ?></title></head>\n"
                 "<body><h1>欢迎光临</h1><p><?= site_name() ?></p></body></html>\n",
    # An include without a closing tag: bytes in front would be printed.
    "inc/common.php": "<?php\nfunction site_name() { return '中文网站'; }\n",
    # A namespace must be the very first statement.
    "news.php": "<?php\nnamespace Site\\News;\n"
                "header('Content-Type: text/html; charset=GBK');\n"
                "echo \"<html><body><p>新闻：今天天气很好</p></body></html>\\n\";\n",
    "page.html": "<html>\r\n<head><meta http-equiv=\"Content-Type\" "
                 "content=\"text/html; charset=gbk\">\r\n"
                 "<link rel=\"stylesheet\" href=\"style.css\"></head>\r\n"
                 "<body><p>关于我们</p><script src=\"site.js\"></script></body>\r\n</html>\r\n",
    "style.css": "@charset \"gbk\";\nbody { font-family: \"宋体\"; }\n",
    "site.js": "document.title = '关于';\n",
}
PAGES = ["index.php", "news.php", "page.html"]
PHP_COMPLAINTS = re.compile(r"(Warning|Notice|Deprecated|Fatal error|Parse error)\b|"
                            r"headers already sent", re.I)


class VisibleText(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.skip = 0
        self.parts = []

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style", "head"):
            self.skip += 1

    def handle_endtag(self, tag):
        if tag in ("script", "style", "head"):
            self.skip -= 1

    def handle_data(self, data):
        if not self.skip and data.strip():
            self.parts.append(data.strip())


def visible(markup):
    parser = VisibleText()
    parser.feed(markup)
    return parser.parts


def declared_charset(content_type, body):
    # As browsers read them: a signature decides first.
    if body.startswith(b"\xef\xbb\xbf"):
        return "utf-8-sig"
    match = re.search(r"charset=([\w-]+)", content_type or "", re.I)
    if not match:
        match = re.search(rb"<meta[^>]*charset=[\"']?([\w-]+)", body, re.I)
        match = match and re.match(r"(.*)", match.group(1).decode("ascii"))
    name = (match.group(1) if match else "utf-8").lower()
    # Every GB name is GBK to a browser.
    return "gbk" if name in ("gb2312", "gbk", "cp936", "x-gbk") else name


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, root):
        self.port = free_port()
        self.log = open(os.path.join(root, "server.log"), "w")
        self.process = subprocess.Popen(
            ["php", "-d", "display_errors=1", "-d", "error_reporting=-1", "-d", "default_charset=",
             "-S", "127.0.0.1:%d" % self.port, "-t", os.path.join(root, "site"),
             os.path.join(root, "router.php")],
            cwd=root, stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("the PHP server did not start")

    def url(self, page):
        return "http://127.0.0.1:%d/%s" % (self.port, page)

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()


def fetch(server, page):
    with urllib.request.urlopen(server.url(page)) as response:
        body = response.read()
        text = body.decode(declared_charset(response.headers.get("Content-Type"), body))
    if PHP_COMPLAINTS.search(text):
        raise AssertionError("%s: PHP complained:\n%s" % (page, text))
    if body.startswith(b"\xef\xbb\xbf") and page.endswith(".php"):
        raise AssertionError("%s: a signature was printed in front of the page" % page)
    return visible(text)


def rendered(server, page):
    dom = subprocess.run(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
         "--dump-dom", server.url(page)],
        capture_output=True, timeout=120, check=True).stdout.decode("utf-8")
    return visible(dom)


def read_site(root):
    server = Server(root)
    try:
        return {page: (fetch(server, page), rendered(server, page)) for page in PAGES}
    finally:
        server.close()


def tree(folder):
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def main():
    root = tempfile.mkdtemp()
    try:
        site = os.path.join(root, "site")
        for name, text in SITE.items():
            os.makedirs(os.path.dirname(os.path.join(site, name)), exist_ok=True)
            with open(os.path.join(site, name), "wb") as f:
                f.write(text.encode("gbk"))
        with open(os.path.join(root, "router.php"), "w") as f:
            f.write(ROUTER)
        original = tree(site)

        before = read_site(root)
        for page, (fetched, shown) in before.items():
            assert fetched == shown and fetched, (page, fetched, shown)
            assert any("\u4e00" <= c <= "\u9fff" for c in "".join(fetched)), (page, fetched)

        env = dict(os.environ, XDG_STATE_HOME=os.path.join(root, "state"))
        subprocess.run([TARSK, "convert", "--to", "utf8", "-r", site], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        after = read_site(root)
        for page in PAGES:
            assert after[page] == before[page], (page, before[page], after[page])

        subprocess.run([TARSK, "convert", "--to", "gb", "-r", site], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        back = tree(site)
        differ = sorted(name for name in original if back.get(name) != original[name])
        assert not differ, "not given back byte for byte: %s" % differ
        print("%d pages read the same before and after; the site came back byte for byte"
              % len(PAGES))
    finally:
        shutil.rmtree(root)


main()
