#!/usr/bin/env python3
"""The judgements plant.py's check makes of what a cut left, on a table of
cases each: a byte of the page's own gone, a planted wrapper left without its
links, a page back to its bytes, the pages a dry run would change.

  python3 bench/plant_test.py
"""

import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import plant  # noqa: E402 (found beside this file)

PAGE = b"<html>\n<body><p>hi</p></body>\n</html>\n"
SCRIPT = b"var a = 1;\nfunction f() { return a; }\n"
PHP = b"<?php\nrequire 'common.php';\nrun();\n"


class LostOwnBytes(unittest.TestCase):
    CASES = [
        # (why, original, result, lost)
        ("untouched", PAGE, PAGE, False),
        ("text added after the end", PAGE, PAGE + b"<div></div>\n", False),
        ("text added in the middle", PAGE, PAGE.replace(b"</body>", b"<b></b></body>"), False),
        ("a line end gone", PAGE, PAGE.rstrip(b"\n"), False),
        ("blank lines turned into one", b"a\n\n\nb", b"a\nb", False),
        ("the closing tag cut short", PAGE, PAGE.replace(b"</html>", b"</htm"), True),
        ("the last statement gone", SCRIPT, SCRIPT.replace(b"return a; ", b""), True),
        ("a byte in the middle gone", PAGE, PAGE.replace(b"hi", b"h"), True),
        ("emptied", PAGE, b"", True),
        ("bytes swapped", b"ab", b"ba", True),
    ]

    def test_cases(self):
        for why, original, result, lost in self.CASES:
            with self.subTest(why):
                self.assertEqual(plant.lost_own_bytes(original, result), lost)


class EmptiedWrapper(unittest.TestCase):
    LINK = '<a href="http://spam.example/">casino</a>'
    CASES = [
        # (why, original, planted text, what the cut left there, part found)
        ("a hidden div without its link", PAGE,
         '<div style="display:none">%s</div>\n' % LINK,
         b'<div style="display:none"></div>\n', "</div>"),
        ("the whole block gone", PAGE,
         '<div style="display:none">%s</div>\n' % LINK, b"", None),
        ("only a blank line where it stood", PAGE,
         '<div style="display:none">%s</div>\n' % LINK, b"\n", None),
        ("a document.write of nothing", SCRIPT,
         'document.write("%s");' % LINK.replace('"', '\\"'),
         b'document.write("");', "document.write("),
        ("PHP's close tag", PHP, "?>\n%s\n" % LINK, b"?>\n", "?>"),
        ("a marquee without its links", PAGE,
         "<marquee height=1>\n%s\n</marquee>\n" % LINK,
         b"<marquee height=1>\n</marquee>\n", "</marquee>"),
        ("an echo of nothing", PHP, "echo '%s';" % LINK, b"echo '';", "echo"),
        ("a GBK wrapper", "<p>你好</p>\n".encode("gbk"),
         '<div title="友情">%s</div>' % LINK,
         '<div title="友情"></div>'.encode("gbk"), "</div>"),
    ]

    def test_cases(self):
        for why, original, planted, left, part in self.CASES:
            with self.subTest(why):
                entry = {"planted": planted, "offset": len(original)}
                self.assertEqual(
                    plant.emptied_wrapper(entry, original, original + left), part)

    def test_the_pages_own_tags_beyond_the_block_are_not_planted(self):
        # A block that went in before </body>, with the page's own </div>
        # further on than the window reaches.
        original = b"<html><body>" + b"x" * 40 + b"</body>" + b" " * 600 + b"</div></html>"
        at = original.index(b"</body>")
        entry = {"planted": '<div style="display:none">%s</div>' % (self.LINK * 30),
                 "offset": at}
        self.assertIsNone(plant.emptied_wrapper(entry, original, original))
        left = original[:at] + b'<div style="display:none"></div>' + original[at:]
        self.assertEqual(plant.emptied_wrapper(entry, original, left), "</div>")


class OnlyWhiteSpaceLeft(unittest.TestCase):
    CASES = [
        # (why, original, offset, result, exact)
        ("a blank line where the block stood", PAGE, len(PAGE), PAGE + b"\n", True),
        ("a line end before </body>", PAGE, PAGE.index(b"</body>"),
         PAGE.replace(b"</body>", b"\r\n</body>"), True),
        ("a tag left", PAGE, len(PAGE), PAGE + b"<div></div>", False),
        ("a byte of the page gone", PAGE, len(PAGE), PAGE[:-2], False),
        ("white space elsewhere", PAGE, len(PAGE), b" " + PAGE, False),
    ]

    def test_cases(self):
        for why, original, offset, result, exact in self.CASES:
            with self.subTest(why):
                self.assertEqual(
                    plant.only_white_space_left(original, result, offset), exact)


class WouldChange(unittest.TestCase):
    def test_only_changed_pages_relative_to_the_tree(self):
        root = "/site/pristine"
        records = [
            {"outcome": "unchanged", "path": root + "/a.htm"},
            {"outcome": "changed", "path": root + "/plus/share.js", "cut": []},
            {"outcome": "refused", "path": root + "/b.php"},
            {"link_set": {"pages": 1}},
            {"outcome": "changed", "path": root + "/index.htm"},
            {"summary": {"changed": 2}},
        ]
        with tempfile.NamedTemporaryFile("w", suffix=".jsonl", delete=False) as f:
            f.write("\n".join(json.dumps(r) for r in records) + "\n")
        try:
            self.assertEqual(plant.would_change(f.name, root),
                             ["index.htm", "plus/share.js"])
        finally:
            os.unlink(f.name)


if __name__ == "__main__":
    unittest.main()
