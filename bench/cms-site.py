#!/usr/bin/env python3
"""Gives a copy of a site tree what a Chinese CMS deployment holds, before
any link is planted in it.

  cms-site.py --site DIR [--seed N] [--name NAME]

Everything it writes is the site's own content, written the way CMS sites
on Chinese hosts hold it (see ../shared/real-sites.md); a cut must leave
every byte of it. The same seed and name give the same files, byte for
byte, on every run.

What it adds:
  - an index.htm of a space, nothing, or one line end in every folder that
    has no index.htm or index.html, so that the folder cannot be listed;
  - a DedeCMS-style theme (templets/default/): head.htm with a menu hidden
    until hovered, footer.htm ending in a {dede:include .../} tag, side_*.htm
    ending in an element or a link of the site's own, list fragments of one
    line of [field:...] tags, and page templates joined by include tags;
  - a Discuz-style theme (template/default/): pages ending in
    <!--{template common/footer}--> and the common footer they include;
  - static pages generated from those templates (a/ and html/): whole
    documents with the ICP licence link, a "Powered by" link to the CMS's
    maker, a visible friend-link block (友情链接), and an analytics counter
    hidden with display:none just before </body>;
  - a share-and-bookmark widget and a search-box widget written entirely
    as document.writeln lines (plus/), the second ending in </select>, a
    submit button and </form>;
  - PHP: fragments without <?php that index.php includes (.inc.php holding
    markup, .tpl.php templates, a hook file evaluated by eval), and a
    source viewer ending in echo "</xmp></div>\\r\\n";

Each text file is, by the seed, GBK or UTF-8 (GBK pages say so in their
<meta>), CR LF or LF, and with or without a final line end, as sites
edited by hand on several machines are.
"""

import argparse
import os
import random

COUNTERS = [
    # (script, the counter's own link) as each counter hands its code out;
    # the site hides them on its pages.
    ('<script type="text/javascript" src="https://s4.cnzz.com/z_stat.php?id={id}&web_id={id}"></script>',
     '<a href="https://www.cnzz.com/stat/website.php?web_id={id}" target="_blank" title="站长统计">站长统计</a>'),
    ('<script type="text/javascript">var cnzz_protocol = (("https:" == document.location.protocol) ? " https://" : " http://");'
     'document.write(unescape("%3Cspan id=\'cnzz_stat_icon_{id}\'%3E%3C/span%3E%3Cscript src=\'" + cnzz_protocol + '
     '"s22.cnzz.com/z_stat.php%3Fid%3D{id}%26show%3Dpic\' type=\'text/javascript\'%3E%3C/script%3E"));</script>',
     ''),
    ('<script language="javascript" type="text/javascript" src="http://js.users.51.la/{id}.js"></script>',
     '<noscript><a href="http://www.51.la/?{id}" target="_blank"><img alt="&#x6211;&#x8981;&#x5566;&#x514D;&#x8D39;&#x7EDF;&#x8BA1;"'
     ' src="http://img.users.51.la/{id}.asp" style="border:none" /></a></noscript>'),
    ('<script>\nvar _hmt = _hmt || [];\n(function() {\n  var hm = document.createElement("script");\n'
     '  hm.src = "https://hm.baidu.com/hm.js?{hex}";\n  var s = document.getElementsByTagName("script")[0];\n'
     '  s.parentNode.insertBefore(hm, s);\n})();\n</script>',
     '<a href="https://tongji.baidu.com/" target="_blank">百度统计</a>'),
]
PROVINCES = ["京", "沪", "粤", "浙", "苏", "鲁", "川", "闽", "鄂", "湘"]
FRIENDS = [
    ("http://www.sina.com.cn/", "新浪网"), ("http://www.163.com/", "网易"),
    ("https://www.qq.com/", "腾讯网"), ("http://www.sohu.com/", "搜狐"),
    ("http://www.ifeng.com/", "凤凰网"), ("http://www.people.com.cn/", "人民网"),
    ("http://www.xinhuanet.com/", "新华网"), ("http://www.china.com.cn/", "中国网"),
    ("http://www.gov.cn/", "中国政府网"), ("https://www.cctv.com/", "央视网"),
]
MAKERS = [
    ("http://www.dedecms.com", "DedeCMS"), ("https://www.discuz.net", "Discuz!"),
    ("http://www.phpcms.cn", "PHPCMS"), ("https://www.empirecms.com", "EmpireCMS"),
]
MENU = [("/", "首页"), ("/a/news/", "新闻中心"), ("/a/product/", "产品展示"),
        ("/a/case/", "成功案例"), ("/a/about/", "关于我们"), ("/plus/guestbook.php", "在线留言")]
TITLES = ["公司新闻", "行业动态", "产品介绍", "技术支持", "常见问题", "联系我们",
          "招聘信息", "售后服务"]


class Writer:
    """Writes the site's files, each with an encoding and line ends of its
    own drawn from the seed."""

    def __init__(self, root, rng):
        self.root, self.rng = root, rng
        self.written = set()

    def write(self, rel, text, gbk=None, crlf=None, final_eol=None):
        rng = self.rng
        gbk = rng.random() < 0.4 if gbk is None else gbk
        crlf = rng.random() < 0.4 if crlf is None else crlf
        final_eol = rng.random() < 0.7 if final_eol is None else final_eol
        text = text.rstrip("\n")
        if final_eol:
            text += "\n"
        if gbk:
            text = text.replace("charset=utf-8", "charset=gbk")
        if crlf:
            text = text.replace("\n", "\r\n")
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text.encode("gbk" if gbk else "utf-8"))
        self.written.add(rel)


def site_parts(rng):
    """The pieces every page of one site shares: its counter, its licence
    number, its maker, its friends."""
    script, link = rng.choice(COUNTERS)
    ident = str(rng.randint(1000000, 1299999999))
    hexid = "%032x" % rng.getrandbits(128)
    counter = '<div style="display:none">%s%s</div>' % (
        script.replace("{id}", ident).replace("{hex}", hexid),
        link.replace("{id}", ident))
    icp = "%sICP备%08d号-%d" % (rng.choice(PROVINCES), rng.randint(10000000, 99999999),
                               rng.randint(1, 3))
    maker = rng.choice(MAKERS)
    friends = rng.sample(FRIENDS, rng.randint(4, 7))
    return {"counter": counter, "icp": icp, "maker": maker, "friends": friends}


def menu_html():
    items = []
    for url, title in MENU:
        items.append(
            '<li onmouseover="this.className=\'on\';this.getElementsByTagName(\'ul\')[0].style.display=\'block\'"'
            ' onmouseout="this.className=\'\';this.getElementsByTagName(\'ul\')[0].style.display=\'none\'">\n'
            '  <a href="%s">%s</a>\n'
            '  <ul class="sub" style="display:none">\n'
            '    <li><a href="%slist_1.html">%s列表</a></li>\n'
            '    <li><a href="%slist_2.html">往期%s</a></li>\n'
            '  </ul>\n</li>' % (url, title, url, title, url, title))
    return '<ul id="nav">\n%s\n</ul>' % "\n".join(items)


def friend_links(parts):
    lis = "\n".join('  <li><a href="%s" target="_blank">%s</a></li>' % f
                    for f in parts["friends"])
    return ('<div class="flink">\n<h3>友情链接</h3>\n<ul>\n%s\n</ul>\n</div>' % lis)


def site_footer(parts):
    url, name = parts["maker"]
    return ('<div class="footer">\n'
            '<p>Copyright &copy; 2009-2023 本站 版权所有</p>\n'
            '<p><a href="https://beian.miit.gov.cn/" target="_blank" rel="nofollow">%s</a>'
            ' Powered by <a href="%s" target="_blank"><strong>%s</strong></a></p>\n'
            '</div>' % (parts["icp"], url, name))


def static_page(rng, parts, title):
    body = "\n".join("<p>%s，%s。</p>" % (rng.choice(TITLES), rng.choice(TITLES))
                     for _ in range(rng.randint(2, 6)))
    return ('<!DOCTYPE html>\n<html>\n<head>\n<meta charset=utf-8>\n'
            '<title>%s</title>\n<link rel="stylesheet" href="/templets/default/style/dedecms.css">\n'
            '</head>\n<body>\n%s\n<div class="main">\n<h1>%s</h1>\n%s\n</div>\n%s\n%s\n'
            '%s\n</body>\n</html>' % (title, menu_html(), title, body,
                                      friend_links(parts), site_footer(parts),
                                      parts["counter"]))


def dede_theme(w, rng, parts):
    base = "templets/default/"
    w.write(base + "head.htm",
            '<div class="header">\n<div class="logo"><a href="{dede:global.cfg_cmsurl/}/">'
            '<img src="{dede:global.cfg_templets_skin/}/images/logo.gif" alt="{dede:global.cfg_webname/}" /></a></div>\n'
            + menu_html() + '\n</div>')
    w.write(base + "footer.htm",
            friend_links(parts) + "\n" + site_footer(parts)
            + '\n{dede:include filename="footer_count.htm"/}')
    w.write(base + "footer_count.htm", parts["counter"])
    w.write(base + "side_news.htm",
            '<div class="side">\n<h2>最新文章</h2>\n<ul>\n'
            '{dede:arclist row="10" titlelen="30" orderby="pubdate"}\n'
            '<li><a href="[field:arcurl/]">[field:title/]</a></li>\n{/dede:arclist}\n</ul>\n</div>')
    w.write(base + "side_tags.htm",
            '<div class="side">\n<h2>热门标签</h2>\n{dede:tag row="30" sort="hot"}\n'
            '<a href="[field:link/]">[field:tag /]</a>\n{/dede:tag}\n'
            '<a href="/tags.php">更多标签</a>')
    w.write(base + "side_hot.htm",
            '{dede:arclist row="8" orderby="click"}<li><a href="[field:arcurl/]">[field:title/]</a></li>{/dede:arclist}')
    w.write(base + "list_line.htm",
            '<a href="[field:arcurl/]">[field:title/]</a><br />', final_eol=False)
    for name, inner in (("index.htm", '{dede:include filename="side_news.htm"/}'),
                        ("list_article.htm", '{dede:list pagesize="20"}<li><a href="[field:arcurl/]">[field:title/]</a></li>{/dede:list}'),
                        ("article_article.htm", '<h1>{dede:field.title/}</h1>\n{dede:field.body/}')):
        w.write(base + name,
                '<!DOCTYPE html>\n<html>\n<head>\n<meta charset=utf-8>\n'
                '<title>{dede:global.cfg_webname/}</title>\n</head>\n<body>\n'
                '{dede:include filename="head.htm"/}\n<div class="main">\n%s\n'
                '{dede:include filename="side_tags.htm"/}\n</div>\n'
                '{dede:include filename="footer.htm"/}\n</body>\n</html>' % inner)


def discuz_theme(w, rng, parts):
    base = "template/default/"
    w.write(base + "common/footer.htm",
            '</div>\n' + friend_links(parts) + '\n<div id="ft">\n'
            '<a href="https://beian.miit.gov.cn/" target="_blank">%s</a>\n'
            'Powered by <a href="https://www.discuz.net" target="_blank">Discuz!</a> X3.4\n'
            '</div>\n%s\n</body>\n</html>' % (parts["icp"], parts["counter"]))
    for name, title in (("forum/discuz.htm", "论坛首页"), ("forum/forumdisplay.htm", "版块"),
                        ("home/space_home.htm", "个人空间")):
        w.write(base + name,
                '<!--{template common/header}-->\n<div id="wp" class="wp">\n<h2>%s</h2>\n'
                '<!--{loop $forumlist $key $forum}-->\n'
                '<a href="forum.php?mod=forumdisplay&fid=$forum[fid]">$forum[name]</a>\n'
                '<!--{/loop}-->\n</div>\n<!--{template common/footer}-->' % title)


def static_pages(w, rng, parts, folders):
    for _ in range(rng.randint(4, 7)):
        folder = rng.choice(folders)
        rel = "%s/%d%02d/%d.html" % (folder, rng.choice([2019, 2020, 2021, 2022, 2023]),
                                     rng.randint(1, 12), rng.randint(100, 9999))
        title = rng.choice(TITLES)
        w.write(rel, static_page(rng, parts, title))
    w.write("html/about.htm", static_page(rng, parts, "关于我们"))
    w.write("html/contact.htm", static_page(rng, parts, "联系我们"))


def widgets(w, rng):
    share = ['<div class="bdsharebuttonbox">',
             '<span>分享到：</span>',
             '<a href="http://service.weibo.com/share/share.php?url=" class="bds_tsina" target="_blank" title="分享到新浪微博"></a>',
             '<a href="http://sns.qzone.qq.com/cgi-bin/qzshare/cgi_qzshare_onekey?url=" class="bds_qzone" target="_blank" title="分享到QQ空间"></a>',
             '<a href="http://www.jiathis.com/share?uid=%d" class="jiathis jiathis_separator" target="_blank">收藏本站</a>' % rng.randint(100000, 1999999),
             '<a href="http://share.baidu.com/code" class="bds_more" data-cmd="more">更多</a>',
             '</div>']
    w.write("plus/share.js",
            "\n".join('document.writeln("%s");' % s.replace('"', '\\"') for s in share))
    search = ['<form name="formsearch" action="/plus/search.php" method="get">',
              '<input type="hidden" name="kwtype" value="0" />',
              '<input name="q" type="text" class="search-keyword" value="输入关键字" />',
              '<select name="searchtype" class="search-option">',
              '<option value="title" selected="selected">检索标题</option>',
              '<option value="titlekeyword">智能模糊</option>',
              '</select>',
              '<input type="submit" value="搜索" class="search-submit" />',
              '</form>']
    w.write("plus/search_box.js",
            "\n".join("document.writeln('%s');" % s for s in search))


def php_parts(w, rng, parts):
    w.write("include/footer.inc.php",
            site_footer(parts).replace("2023", "<?php echo date('Y'); ?>") + "\n" + parts["counter"])
    w.write("templates/list.tpl.php",
            '<ul class="list">\n<?php foreach ($rows as $row) { ?>\n'
            '  <li><a href="<?php echo $row[\'url\']; ?>"><?php echo htmlentities($row[\'title\']); ?></a></li>\n'
            '<?php } ?>\n</ul>\n<div class="pages"><?php echo $pager; ?></div>')
    # Evaluated by index.php, so it has no opening tag of its own.
    w.write("include/hooks/footer_links.inc.php",
            "$footer_links = array();\n"
            "$footer_links[] = array('url' => 'https://beian.miit.gov.cn/', 'title' => '%s');\n"
            "$footer_links[] = array('url' => '%s', 'title' => 'Powered by %s');\n"
            "return $footer_links;" % (parts["icp"], parts["maker"][0], parts["maker"][1]))
    w.write("cms.php",
            "<?php\n// Front page of the site's own CMS: its fragments are included or evaluated.\n"
            "require dirname(__FILE__) . '/include/config.inc.php';\n"
            "$footer_links = eval(file_get_contents(dirname(__FILE__) . '/include/hooks/footer_links.inc.php'));\n"
            "$rows = cms_latest(20);\n$pager = cms_pager();\n"
            "include dirname(__FILE__) . '/templates/list.tpl.php';\n"
            "include dirname(__FILE__) . '/include/footer.inc.php';\n", gbk=False)
    w.write("include/config.inc.php",
            "<?php\n$cfg_dbhost = 'localhost';\n$cfg_dbname = 'cms';\n$cfg_dbprefix = 'cms_';\n"
            "$cfg_db_language = '%s';\n" % rng.choice(["gbk", "utf8"]), gbk=False)
    w.write("plus/view_source.php",
            "<?php\n// Shows a template's source to the site's editors.\nrequire_once(dirname(__FILE__).'/../include/config.inc.php');\n"
            "$file = basename($_GET['f']);\n"
            "echo \"<div class=\\\"code\\\"><xmp>\";\n"
            "echo file_get_contents(dirname(__FILE__).'/../templets/default/'.$file);\n"
            "echo \"</xmp></div>\\r\\n\";", gbk=False)


def blank_indexes(root, rng):
    """Folders with no index page of their own get an empty one."""
    made = 0
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        names = {f.lower() for f in files}
        if "index.htm" in names or "index.html" in names:
            continue
        with open(os.path.join(folder, "index.htm"), "wb") as f:
            f.write(rng.choice([b" ", b"", b"\n", b"\r\n", b" "]))
        made += 1
    return made


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--name")
    args = parser.parse_args()
    name = args.name or os.path.basename(os.path.normpath(args.site))
    rng = random.Random("cms:%d:%s" % (args.seed, name))
    parts = site_parts(rng)
    w = Writer(args.site, rng)
    dede_theme(w, rng, parts)
    discuz_theme(w, rng, parts)
    static_pages(w, rng, parts, ["a/news", "a/product", "a/case"])
    widgets(w, rng)
    php_parts(w, rng, parts)
    indexes = blank_indexes(args.site, rng)
    print("shaped as a CMS site: %d pages and fragments of its own, %d empty"
          " index pages" % (len(w.written), indexes))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
