<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Application</name>
    <message>
        <source>.</source>
        <comment>ends the sentence of an error</comment>
        <translation>。</translation>
    </message>
</context>
<context>
    <name>Beneath</name>
    <message>
        <source>user %1</source>
        <translation>用户 %1</translation>
    </message>
    <message>
        <source>The link &quot;%1&quot; on the way to &quot;%2&quot; belongs to %3 and leads to a folder of another owner; it is not followed, name the real folder instead</source>
        <translation>通往“%2”的路径上的链接“%1”属于 %3，并指向另一个所有者的目录；不会跟随它，请直接给出真实目录</translation>
    </message>
</context>
<context>
    <name>CodePage</name>
    <message>
        <source>code page %1</source>
        <translation>代码页 %1</translation>
    </message>
</context>
<context>
    <name>Command</name>
    <message>
        <source>Displays this help.</source>
        <translation>显示本帮助。</translation>
    </message>
    <message>
        <source>Rewrites every file directly in each FOLDER as UTF-8 or code page 936.</source>
        <translation>转码：把每个 FOLDER 中的文件改写为 UTF-8 或代码页 936 编码。</translation>
    </message>
    <message>
        <source>Lists the runs the undo journal keeps, or the files of one.</source>
        <translation>列出撤销日志保存的运行记录，或其中一次运行的文件。</translation>
    </message>
    <message>
        <source>Puts back the files a run changed (the last run by default).</source>
        <translation>还原一次运行修改过的文件（默认为最近一次运行）。</translation>
    </message>
    <message>
        <source>did you mean %1?</source>
        <translation>是想用 %1 吗？</translation>
    </message>
    <message>
        <source>Removes the links the evidence shows planted at the end of each page.</source>
        <translation>斩黑链：按整站的证据删除每个网页末尾被植入的链接。</translation>
    </message>
    <message>
        <source>Try &apos;%1&apos; for more information.</source>
        <translation>请尝试执行 &apos;%1&apos; 获取更多信息。</translation>
    </message>
    <message>
        <source>Exit status: 0 when every file was handled; 1 when a file stopped the run
(or, with --keep-going, was refused) or a folder could not be listed; 2 for a
usage error; 130 when Ctrl+C stopped it (143 for SIGTERM, 129 for SIGHUP).</source>
        <translation>退出状态：0 表示每个文件都已处理；1 表示有文件使运行停止（或在使用
--keep-going 时被拒绝），或有目录无法列出；2 表示用法错误；130 表示运行被
Ctrl+C 中止（SIGTERM 为 143，SIGHUP 为 129）。</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>
&quot;%1 COMMAND --help&quot; tells a command&apos;s options.

</source>
        <translation>
&quot;%1 COMMAND --help&quot; 显示某个命令的选项。

</translation>
    </message>
    <message>
        <source>cut, convert, runs, undo, or help [COMMAND].</source>
        <translation>cut、convert、runs、undo，或 help [COMMAND]。</translation>
    </message>
    <message>
        <source>COMMAND [options]</source>
        <translation>COMMAND [选项]</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>没有给出命令</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation>未知命令“%1”</translation>
    </message>
    <message>
        <source>Cuts the links planted at the end of web pages, and converts files
between UTF-8 and code page 936. With no arguments it opens the window.

Commands:
</source>
        <translation>斩除网页末尾被植入的链接（斩黑链），并在 UTF-8 与代码页 936 之间
转换文件编码（转码）。不带参数运行时打开窗口。

命令：
</translation>
    </message>
</context>
<context>
    <name>ConfinedTree</name>
    <message>
        <source>Not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
</context>
<context>
    <name>Conversion</name>
    <message>
        <source>written without a signature: PHP would print it before any header</source>
        <translation>写入时不带签名：PHP 会在所有 header 之前把签名输出</translation>
    </message>
    <message>
        <source>charset declarations not looked at: the file is over %1 MiB</source>
        <translation>没有检查字符集声明：文件超过 %1 MiB</translation>
    </message>
</context>
<context>
    <name>ConvertCommand</name>
    <message>
        <source>--to is needed: give utf8 or gb</source>
        <translation>缺少 --to：请给出 utf8 或 gb</translation>
    </message>
    <message>
        <source>Converts the text files of each FOLDER (and, with -r, of every folder below it)
to UTF-8 (utf8) or code page 936 (gb), so that the site still works and reads
the same afterwards.

A file with a signature is read by it. Without one, --from auto reads
well-formed UTF-8 as UTF-8 and anything else as code page 936 (code page 936
text is hardly ever well-formed UTF-8). A file already in the target is left
as it is; plain ASCII, the same bytes in both, keeps its text and only gets its
declarations rewritten (and a signature with --signature always). Line ends
stay as they are (--line-ends). A UTF-8 signature goes in front of pages,
style sheets and scripts, never in front of PHP, which would print it
(--signature). Charset declarations naming the old encoding are rewritten in
the same step: &lt;meta charset&gt;, http-equiv Content-Type, the XML declaration,
CSS @charset and PHP header() calls; other places that name it are listed for
you to look at. A file that would not come out exactly (bad bytes, a character
without a code) keeps its bytes, and so does a file holding a NUL byte.

The way back is `tarsk undo`, byte for byte. Converting back gives a site that
was all in code page 936 its bytes again where its declarations named gbk
(--gb-name for another name); a file that was UTF-8 before cannot be told from
one converted, and converting back turns it into code page 936.

The window&apos;s rules: --from gb --line-ends crlf --signature always
--keep-declarations.</source>
        <translation>转码：把每个 FOLDER（加 -r 时还有其下所有目录）中的文本文件转换为 UTF-8（utf8）
或代码页 936（gb），转码后网站照常运行，内容读起来也完全一样。

带签名（BOM）的文件按签名读取。没有签名时，--from auto 把格式正确的 UTF-8
按 UTF-8 读取，其余按代码页 936 读取（代码页 936 的文本几乎不可能恰好是格式
正确的 UTF-8）。已经是目标编码的文件保持不动；纯 ASCII 文件在两种编码中字节相同，
其文本保持不变，只改写其中的字符集声明（加 --signature always 时还会加上签名）。换行符保持原样
（--line-ends）。UTF-8 签名只加在网页、样式表和脚本前面，绝不加在 PHP 前面，
否则 PHP 会把它输出（--signature）。指明旧编码的字符集声明在同一步中改写：
&lt;meta charset&gt;、http-equiv Content-Type、XML 声明、CSS 的 @charset 和 PHP 的
header() 调用；其他提到旧编码的地方会列出来供你查看。无法完整转换的文件（有坏
字节，或有字符没有对应的编码）保持原有字节，含有 NUL 字节的文件也一样。

还原的办法是 `tarsk undo`，逐字节还原。原本全部是代码页 936 的网站，再转回来时，
凡声明写的是 gbk 的（其他名称用 --gb-name 指定），字节与原来相同；原本就是 UTF-8
的文件与转码得到的文件无从区分，再转回来时会变成代码页 936。

窗口的规则：--from gb --line-ends crlf --signature always --keep-declarations。</translation>
    </message>
    <message>
        <source>How a file without a signature is read: auto (the default), gb or utf8.</source>
        <translation>没有签名的文件如何读取：auto（默认）、gb 或 utf8。</translation>
    </message>
    <message>
        <source>keep (the default), crlf or lf.</source>
        <translation>换行符：keep（默认，保持原样）、crlf 或 lf。</translation>
    </message>
    <message>
        <source>The UTF-8 signature: auto (the default: pages, style sheets and scripts, never PHP), always or never.</source>
        <translation>UTF-8 签名（BOM）：auto（默认：网页、样式表和脚本加，PHP 从不加）、always 或 never。</translation>
    </message>
    <message>
        <source>Leave charset declarations as they are; list them instead.</source>
        <translation>字符集声明保持原样，只把它们列出来。</translation>
    </message>
    <message>
        <source>The name declarations get for code page 936: gbk (the default), gb2312, gb18030 or cp936.</source>
        <translation>声明中代码页 936 使用的名称：gbk（默认）、gb2312、gb18030 或 cp936。</translation>
    </message>
    <message>
        <source>Convert every folder below each FOLDER too.</source>
        <translation>同时转码每个 FOLDER 之下的所有目录。</translation>
    </message>
    <message>
        <source>Only files with these extensions, comma-separated; repeatable (default: every text file).</source>
        <translation>只处理带这些扩展名的文件，以逗号分隔；可重复（默认：所有文本文件）。</translation>
    </message>
    <message>
        <source>The encoding to write: utf8 (or utf-8) or gb (or gbk, gb2312, cp936).</source>
        <translation>要写入的编码：utf8（或 utf-8）或 gb（或 gbk、gb2312、cp936）。</translation>
    </message>
    <message>
        <source>converting</source>
        <translation>正在转码</translation>
    </message>
</context>
<context>
    <name>CutCommand</name>
    <message>
        <source>bad --encoding value &quot;%1&quot;: give keep, utf8 or unicode</source>
        <translation>--encoding 的值“%1”无效：请给出 keep、utf8 或 unicode</translation>
    </message>
    <message>
        <source>bad --rule value &quot;%1&quot;: give evidence or last-line</source>
        <translation>--rule 的值“%1”无效：请给出 evidence 或 last-line</translation>
    </message>
    <message>
        <source>--encoding utf8 and unicode go with --rule last-line</source>
        <translation>--encoding utf8 和 unicode 只能与 --rule last-line 一起使用</translation>
    </message>
    <message>
        <source>bad host &quot;%1&quot;: give a host name such as spam.example</source>
        <translation>域名“%1”无效：请给出域名，例如 spam.example</translation>
    </message>
    <message>
        <source>The extensions of the pages, comma-separated; repeat it to add more (default: %1).</source>
        <translation>网页的扩展名，以逗号分隔；重复此选项可添加更多（默认：%1）。</translation>
    </message>
    <message>
        <source>What is cut: evidence (the default) or last-line.</source>
        <translation>斩除的规则：evidence（默认）或 last-line。</translation>
    </message>
    <message>
        <source>With --rule last-line, how pages are read and written: keep, utf8 or unicode.</source>
        <translation>配合 --rule last-line，网页的读写方式：keep、utf8 或 unicode。</translation>
    </message>
    <message>
        <source>Cut candidates that link only to HOST (and its subdomains), whatever the evidence; repeatable.</source>
        <translation>只链接到 HOST（及其子域名）的候选一律斩除，不论迹象如何；可重复。</translation>
    </message>
    <message>
        <source>Keep every candidate that links to HOST (or its subdomains); repeatable.</source>
        <translation>保留所有链接到 HOST（或其子域名）的候选；可重复。</translation>
    </message>
    <message>
        <source>--cut-host and --keep-host go with --rule evidence</source>
        <translation>--cut-host 和 --keep-host 只能与 --rule evidence 一起使用</translation>
    </message>
    <message>
        <source>--reference goes with one FOLDER</source>
        <translation>--reference 只能配合一个 FOLDER</translation>
    </message>
    <message>
        <source>--reference: &quot;%1&quot; is not a folder</source>
        <translation>--reference：“%1”不是目录</translation>
    </message>
    <message>
        <source>--reference: the clean copy &quot;%1&quot; is the site&apos;s folder or lies inside it; give a copy outside it</source>
        <translation>--reference：干净副本“%1”就是网站目录或位于其中；请给出网站目录之外的副本</translation>
    </message>
    <message>
        <source>--reference: the site&apos;s folder lies inside the clean copy &quot;%1&quot;; give a copy of the site alone</source>
        <translation>--reference：网站目录位于干净副本“%1”之中；请给出只含该网站的副本</translation>
    </message>
    <message>
        <source>--reference: the clean copy &quot;%1&quot; cannot be read</source>
        <translation>--reference：无法读取干净副本“%1”</translation>
    </message>
    <message>
        <source>Removes the links planted at the end of every page with one of the extensions
in each FOLDER and every folder below it.

By default (--rule evidence) the whole site is read first. Each page is read
for where its own content ends (after &lt;/html&gt;, &lt;/body&gt; or a feed&apos;s root, after
the last statement of its PHP or its script, after a fragment&apos;s last element;
nowhere on a page with nothing of its own) and for what was inserted after it
or hidden right before &lt;/body&gt; or after &lt;body&gt;: links with the elements that
wrap and hide them, or the writes and echoes that produce them. An insertion
is cut when two signals hold: after the end or on a blank page; hidden; its
hosts linked nowhere in the site&apos;s own content; the same links ending 3 pages
or more. After a fragment&apos;s end, or after a script&apos;s own writes, it must be
foreign and repeated; before &lt;/body&gt;, hidden and foreign. Template tags,
relative links and hosts sites link on their own (licence registries,
counters, CMS makers; --keep-host adds more) stay. Exactly the insertion goes
(its line when nothing else stood on it); every other byte stays. The report
shows what was cut and what was kept, by link set, with the reasons.

With --reference DIR, a clean copy of the site laid out as FOLDER is (the CMS
release it was installed from, a backup), each page is held against the file
at the same place in DIR. A page that is its copy is left as it is. What a
page adds to its copy at its very start, at its end or right before &lt;/body&gt;
is cut when it links or writes a link to a host, and kept and reported as the
owner&apos;s own edit when it links to none (--keep-host and the hosts sites link
on their own keep it too). Pages with no copy, or changed elsewhere, are
decided by the evidence. A copy whose line ends are all LF (or all CR LF)
is compared with the page&apos;s. DIR is only read, never written, and links in it
are followed only while they stay inside it.

--rule last-line cuts from the first &quot;&lt;a&quot; of the last line to its end, as
the window does:
  keep     only the link&apos;s bytes go; encoding, signature and line ends stay
  utf8     pages with the UTF-8 signature, written back as UTF-8 with it
  unicode  pages read by their signature, written in code page 936
(utf8 and unicode end every line in CR LF, as the window does, and imply
--rule last-line.)</source>
        <translation>斩黑链：删除每个 FOLDER 及其下所有目录中、带指定扩展名的每个网页末尾被植入
的链接。

默认（--rule evidence）先通读整个网站。读每个网页时，先找出它自身内容结束的地方
（&lt;/html&gt;、&lt;/body&gt; 或订阅源根元素之后，PHP 或脚本自身最后一条语句之后，片段最后
一个元素之后；没有自身内容的网页则处处都不是），再找出在那之后、或被隐藏在
&lt;/body&gt; 之前或 &lt;body&gt; 之后插入的内容：链接连同包裹并隐藏它们的元素，或输出它们
的 write 与 echo 语句。插入的内容在两条迹象成立时斩除：位于结束之后或空网页上；
被隐藏；其域名在本站自身内容中没有链接；相同的链接出现在 3 个或更多网页末尾。
位于片段末尾或脚本自身的输出语句之后的，需要域名在别处没有链接且重复出现；
&lt;/body&gt; 之前的，需要被隐藏且域名在别处没有链接。模板标签、相对链接和网站自己
常用的主机（备案、统计、CMS 厂商；--keep-host 可以再加）一律保留。只删除插入的
内容本身（该行别无他物时连同整行），其余每个字节都保留。报告按链接集合列出斩除
和保留的内容及理由。

给出 --reference DIR（网站的干净副本，目录结构与 FOLDER 相同，例如安装所用的 CMS
发行包或备份）时，每个网页都与 DIR 中同一位置的文件对照。与副本相同的网页保持
不变。网页在副本的最开头、末尾或紧靠 &lt;/body&gt; 之前多出的内容，若链接到（或
输出指向）某个主机的链接，就斩除；若不链接任何主机，就视为站长自己的修改，予以
保留并在报告中列出（--keep-host 和网站自己常用的主机同样保留）。副本中没有的网页，
或在别处有改动的网页，仍由迹象判断。副本的换行符全为 LF（或全为 CR LF）时，按网页
的换行符对照。DIR 只读取，从不写入；其中的链接只在仍指向 DIR 内部时才跟随。

--rule last-line 与窗口的做法相同，从最后一行的第一个 &quot;&lt;a&quot; 删到行尾：
  keep     只删除链接的字节；编码、签名（BOM）和换行符不变
  utf8     带 UTF-8 签名的网页，按带签名的 UTF-8 写回
  unicode  按签名读取网页，以代码页 936 写回
（utf8 和 unicode 与窗口一样，每行以 CR LF 结尾，并隐含 --rule last-line。）</translation>
    </message>
    <message>
        <source>cutting</source>
        <translation>正在清除</translation>
    </message>
    <message>
        <source>A clean copy of the site, laid out as FOLDER is (the CMS release, a backup): pages are held against it (see above).</source>
        <translation>网站的干净副本，目录结构与 FOLDER 相同（CMS 发行包、备份）：各网页与之对照（见上文）。</translation>
    </message>
    <message>
        <source>--reference goes with --rule evidence</source>
        <translation>--reference 只能配合 --rule evidence</translation>
    </message>
</context>
<context>
    <name>CutEvidence</name>
    <message>
        <source>beside planted links, in the same insertion</source>
        <translation>与被植入的链接相邻，属于同一处植入</translation>
    </message>
    <message>
        <source>--keep-host %1</source>
        <translation>--keep-host %1</translation>
    </message>
    <message>
        <source>links to hosts the site links nowhere else: %1</source>
        <translation>链接到本站别处从未链接过的域名：%1</translation>
    </message>
    <message>
        <source>--cut-host %1</source>
        <translation>--cut-host %1</translation>
    </message>
    <message>
        <source>hidden just before &lt;/body&gt;, but the site links these hosts elsewhere</source>
        <translation>隐藏在 &lt;/body&gt; 之前，但本站别处也链接了这些域名</translation>
    </message>
    <message>
        <source>just before &lt;/body&gt;, not hidden</source>
        <translation>紧挨在 &lt;/body&gt; 之前，没有隐藏</translation>
    </message>
    <message>
        <source>template tags or relative links: the site&apos;s own</source>
        <translation>模板标签或相对链接：本站自己的</translation>
    </message>
    <message>
        <source>links to no other host</source>
        <translation>没有链接到外部域名</translation>
    </message>
    <message>
        <source>links only to hosts sites link on their own: %1</source>
        <translation>只链接网站自己常用的主机：%1</translation>
    </message>
    <message>
        <source>the same links end %1 pages</source>
        <translation>相同的链接出现在 %1 个网页的末尾</translation>
    </message>
    <message>
        <source>its hosts end %1 pages</source>
        <translation>其域名出现在 %1 个网页的末尾</translation>
    </message>
    <message>
        <source>which needs hosts linked nowhere else and the same links ending %1 pages</source>
        <translation>这需要主机在别处没有链接，且相同的链接位于 %1 个网页的末尾</translation>
    </message>
    <message>
        <source>hidden just before &lt;/body&gt;</source>
        <translation>隐藏在 &lt;/body&gt; 之前</translation>
    </message>
    <message>
        <source>just before &lt;/body&gt;, which needs hidden links to hosts linked nowhere else</source>
        <translation>紧挨 &lt;/body&gt; 之前，这需要链接被隐藏且主机在别处没有链接</translation>
    </message>
    <message>
        <source>after the fragment&apos;s last element or comment</source>
        <translation>位于片段最后一个元素或注释之后</translation>
    </message>
    <message>
        <source>after writes of the page&apos;s own</source>
        <translation>位于网页自身的输出语句之后</translation>
    </message>
    <message>
        <source>the whole page</source>
        <translation>整个网页</translation>
    </message>
    <message>
        <source>neither after the page&apos;s end nor hidden</source>
        <translation>既不在网页结束之后，也没有隐藏</translation>
    </message>
    <message>
        <source>after the page&apos;s end</source>
        <translation>位于网页结束之后</translation>
    </message>
    <message>
        <source>on a page with no content of its own</source>
        <translation>位于没有自身内容的网页上</translation>
    </message>
    <message>
        <source>hidden</source>
        <translation>被隐藏</translation>
    </message>
    <message>
        <source>one signal only</source>
        <translation>只有一个迹象</translation>
    </message>
    <message>
        <source>hidden right after &lt;body&gt;</source>
        <translation>紧接 &lt;body&gt; 之后且被隐藏</translation>
    </message>
    <message>
        <source>links hosts of insertions planted elsewhere: %1</source>
        <translation>链接的主机也出现在别处被植入的内容中：%1</translation>
    </message>
</context>
<context>
    <name>Errors</name>
    <message>
        <source>&quot;%1&quot; is a link to %2, which does not exist</source>
        <translation>“%1”是指向 %2 的链接，而 %2 并不存在</translation>
    </message>
</context>
<context>
    <name>HtmlReport</name>
    <message>
        <source>en</source>
        <comment>the language of the report&apos;s page, as HTML names it</comment>
        <translation>zh-CN</translation>
    </message>
    <message>
        <source>What the run would change</source>
        <translation>这次运行将会改动的内容</translation>
    </message>
    <message>
        <source>What the run changed</source>
        <translation>这次运行改动的内容</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>筛选</translation>
    </message>
    <message>
        <source>host, path or reason</source>
        <translation>主机、路径或原因</translation>
    </message>
    <message>
        <source>Link sets cut</source>
        <translation>删除的链接组</translation>
    </message>
    <message>
        <source>Link sets kept</source>
        <translation>保留的链接组</translation>
    </message>
    <message>
        <source>Pages that would change</source>
        <translation>将会改动的页面</translation>
    </message>
    <message>
        <source>Pages changed</source>
        <translation>改动的页面</translation>
    </message>
    <message>
        <source>Files refused</source>
        <translation>拒绝处理的文件</translation>
    </message>
    <message>
        <source>Hosts</source>
        <translation>主机</translation>
    </message>
    <message>
        <source>Reasons</source>
        <translation>原因</translation>
    </message>
    <message>
        <source>On pages</source>
        <translation>所在页面数</translation>
    </message>
    <message>
        <source>For example</source>
        <translation>例如</translation>
    </message>
    <message>
        <source>The site links this host elsewhere</source>
        <translation>网站在别处也链接了这个主机</translation>
    </message>
    <message>
        <source>The end of the page, what goes marked</source>
        <translation>页面末尾，标出的是要删除的部分</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Files visited</source>
        <translation>访问的文件</translation>
    </message>
    <message>
        <source>Would change</source>
        <translation>将会改动</translation>
    </message>
    <message>
        <source>Changed</source>
        <translation>已改动</translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation>未改动</translation>
    </message>
    <message>
        <source>Not text</source>
        <translation>不是文本</translation>
    </message>
    <message>
        <source>Refused</source>
        <translation>拒绝处理</translation>
    </message>
    <message>
        <source>The run stopped before its end: this is what it did up to there.</source>
        <translation>运行在结束前停止了：这里是它停止前所做的。</translation>
    </message>
    <message>
        <source>Links to no other host</source>
        <translation>不链接到其他主机</translation>
    </message>
</context>
<context>
    <name>JobCommand</name>
    <message>
        <source>several arguments read as &quot;%1&quot;: give such folders one at a time</source>
        <translation>有多个参数都读作“%1”：请每次只给出一个这样的目录</translation>
    </message>
    <message>
        <source>A folder to run in; several run in turn.</source>
        <translation>要处理的目录；给出多个时依次处理。</translation>
    </message>
    <message>
        <source>no FOLDER given</source>
        <translation>没有给出 FOLDER</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a folder</source>
        <translation>“%1”不是目录</translation>
    </message>
    <message>
        <source>Decide and report everything, write nothing.</source>
        <translation>预览：判定并报告一切，不写入任何内容。</translation>
    </message>
    <message>
        <source>Report a file that cannot be read, converted or written, and go on (without it the run stops at that file).</source>
        <translation>报告无法读取、转码或写入的文件并继续（不加此选项时，运行在该文件处停止）。</translation>
    </message>
    <message>
        <source>Print one JSON object per visited file, then one summary.</source>
        <translation>每个访问的文件输出一个 JSON 对象，最后输出一个汇总。</translation>
    </message>
    <message>
        <source>Print only refused files and the summary.</source>
        <translation>只输出被拒绝的文件和汇总。</translation>
    </message>
    <message>
        <source>bad --ext value &quot;%1&quot;: give extensions such as .htm,.php,.js</source>
        <translation>--ext 的值“%1”无效：请给出扩展名，例如 .htm,.php,.js</translation>
    </message>
    <message>
        <source>bad --%1 value &quot;%2&quot;: give %3 or %4</source>
        <translation>--%1 的值“%2”无效：请给出 %3 或 %4</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between the choices</comment>
        <translation>、</translation>
    </message>
    <message>
        <source>bad setting: %1</source>
        <translation>设置有误：%1</translation>
    </message>
    <message>
        <source>cannot write the report page &quot;%1&quot;: %2</source>
        <translation>无法写入报告页面“%1”：%2</translation>
    </message>
    <message>
        <source>--diff and --json both print to standard output: give one</source>
        <translation>--diff 和 --json 都输出到标准输出：只能给一个</translation>
    </message>
    <message>
        <source>--html needs a FILE</source>
        <translation>--html 需要一个 FILE</translation>
    </message>
    <message>
        <source>Colour the diff: auto (on a terminal, unless NO_COLOR is set), always or never.</source>
        <translation>给差异上色：auto（输出到终端且未设置 NO_COLOR 时）、always 或 never。</translation>
    </message>
    <message>
        <source>Also write the report as one page to open in a browser, offline: the summary, the link sets and the end of every page changed, what goes marked.</source>
        <translation>同时把报告写成一个可离线在浏览器中打开的页面：总结、链接组，以及每个改动页面的末尾，并标出要删除的部分。</translation>
    </message>
    <message>
        <source>Print every change as a unified diff (the report goes to standard error: refusals, link sets and the summary).</source>
        <translation>把每处改动以统一差异格式（unified diff）输出（报告改为输出到标准错误：拒绝处理的文件、链接组和汇总）。</translation>
    </message>
</context>
<context>
    <name>JournalCommand</name>
    <message>
        <source>Print JSON Lines instead of text, for scripts.</source>
        <translation>以 JSON Lines 代替文本输出，供脚本使用。</translation>
    </message>
    <message>
        <source>A run, as listed by runs.</source>
        <translation>一次运行，即 runs 列出的编号。</translation>
    </message>
    <message>
        <source>give at most one RUN</source>
        <translation>最多只能给出一个 RUN</translation>
    </message>
</context>
<context>
    <name>JournalEnvironment</name>
    <message>
        <source>%1 must be a number of bytes, or of K, M, G or T bytes when followed by that letter, not &quot;%2&quot;</source>
        <translation>%1 必须是字节数（后跟 K、M、G 或 T 时以该单位计），而不是“%2”</translation>
    </message>
    <message>
        <source>%1 must be a whole number of runs, at least 1, not &quot;%2&quot;</source>
        <translation>%1 必须是运行次数，至少为 1 的整数，而不是“%2”</translation>
    </message>
</context>
<context>
    <name>Keeping</name>
    <message>
        <source>Cannot keep the old content of &quot;%1&quot; in the undo journal &quot;%2&quot;. %3; the run stopped before changing the file</source>
        <translation>无法在撤销日志“%2”中保存“%1”的原内容：%3；运行在修改该文件之前已停止</translation>
    </message>
    <message>
        <source>It changed after it was read</source>
        <translation>它在读取之后被修改了</translation>
    </message>
</context>
<context>
    <name>LinkCut</name>
    <message>
        <source>The link in &quot;%1&quot; was not cut: from its &quot;&lt;a&quot; to the end of the last line are more than %2 bytes, more than a planted link takes; the file was left unchanged</source>
        <translation>未删除“%1”中的链接：从其“&lt;a”到最后一行末尾超过 %2 字节，比植入的链接长得多；文件保持原样</translation>
    </message>
</context>
<context>
    <name>OpenedFile</name>
    <message>
        <source>The file was made shorter while it was read</source>
        <translation>文件在读取过程中变短了</translation>
    </message>
</context>
<context>
    <name>Paths</name>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>无法打开文件“%1”：%2</translation>
    </message>
    <message>
        <source>Stream read error on file &quot;%1&quot;. %2</source>
        <translation>读取文件“%1”时出错：%2</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>无法创建文件“%1”：%2</translation>
    </message>
    <message>
        <source>Cannot list folder &quot;%1&quot;. %2; it was passed over</source>
        <translation>无法列出目录“%1”：%2；已跳过该目录</translation>
    </message>
    <message>
        <source>Stream write error on file &quot;%1&quot;. %2; the file was left unchanged</source>
        <translation>写入文件“%1”时出错：%2；文件保持原样</translation>
    </message>
</context>
<context>
    <name>PlantedCut</name>
    <message>
        <source>The links planted in &quot;%1&quot; were not cut: %2; the file was left unchanged</source>
        <translation>“%1”中的黑链没有斩除：%2；文件保持原样</translation>
    </message>
    <message>
        <source>its end holds no place where reading can start</source>
        <translation>其末尾没有可以开始读取的位置</translation>
    </message>
</context>
<context>
    <name>PlantedLinks</name>
    <message>
        <source>Cutting %1-%2 would leave the page&apos;s PHP tags unbalanced.</source>
        <translation>斩除 %1-%2 会使网页的 PHP 标记不配对。</translation>
    </message>
    <message>
        <source>Cutting %1-%2 would leave the page&apos;s double quotes unbalanced.</source>
        <translation>斩除 %1-%2 会使网页的双引号不配对。</translation>
    </message>
    <message>
        <source>Cutting %1-%2 would leave the page&apos;s single quotes unbalanced.</source>
        <translation>斩除 %1-%2 会使网页的单引号不配对。</translation>
    </message>
    <message>
        <source>Cutting %1-%2 would leave the page&apos;s parentheses unbalanced.</source>
        <translation>斩除 %1-%2 会使网页的圆括号不配对。</translation>
    </message>
    <message>
        <source>Cutting %1-%2 would leave the page&apos;s angle brackets unbalanced.</source>
        <translation>斩除 %1-%2 会使网页的尖括号不配对。</translation>
    </message>
    <message>
        <source>The new text is not the old one less exactly the cut ranges.</source>
        <translation>新内容并不恰好是原内容去掉斩除的部分。</translation>
    </message>
    <message>
        <source>Cutting %1-%2 would leave an emptied element.</source>
        <translation>斩除 %1-%2 会留下一个被掏空的元素。</translation>
    </message>
    <message>
        <source>After the cut the page still holds the links cut (%1).</source>
        <translation>斩除之后网页中仍有被斩除的链接（%1）。</translation>
    </message>
    <message>
        <source>After the cut the page still links the hosts cut (%1).</source>
        <translation>斩除之后网页仍链接被斩除的主机（%1）。</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>1 file</source>
        <translation>1 个文件</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 个文件</translation>
    </message>
    <message>
        <source>reading the site</source>
        <translation>正在通读网站</translation>
    </message>
    <message>
        <source>%1: %2, %3 files/s, </source>
        <translation>%1：%2，每秒 %3 个，</translation>
    </message>
    <message>
        <source>%1, %2 files/s, </source>
        <translation>%1，每秒 %2 个，</translation>
    </message>
</context>
<context>
    <name>Project1</name>
    <message>
        <source>tarsk: no display to open the window on; give a command, such as &quot;tarsk cut --dry-run FOLDER&quot; (tarsk --help tells them all)
</source>
        <translation>tarsk：没有可以打开窗口的显示器；请给出一个命令，例如 &quot;tarsk cut --dry-run FOLDER&quot;（tarsk --help 列出全部命令）
</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>There is no run &quot;%1&quot; in the undo journal &quot;%2&quot;</source>
        <translation>撤销日志“%2”中没有运行记录“%1”</translation>
    </message>
    <message>
        <source>The undo journal&apos;s record &quot;%1&quot; cannot be read: %2</source>
        <translation>无法读取撤销日志的记录“%1”：%2</translation>
    </message>
    <message>
        <source>it is damaged</source>
        <translation>它已损坏</translation>
    </message>
    <message>
        <source>it is missing</source>
        <translation>它不存在</translation>
    </message>
    <message>
        <source>Cannot read the undo journal &quot;%1&quot;: %2</source>
        <translation>无法读取撤销日志“%1”：%2</translation>
    </message>
</context>
<context>
    <name>ReferenceCut</name>
    <message>
        <source>not in the clean copy: added at the page&apos;s start</source>
        <translation>干净副本中没有：加在网页开头</translation>
    </message>
    <message>
        <source>not in the clean copy: added right before &lt;/body&gt;</source>
        <translation>干净副本中没有：加在 &lt;/body&gt; 之前</translation>
    </message>
    <message>
        <source>not in the clean copy: added at the page&apos;s end</source>
        <translation>干净副本中没有：加在网页末尾</translation>
    </message>
    <message>
        <source>links to no host: the owner&apos;s own edit</source>
        <translation>不链接任何主机：站长自己的修改</translation>
    </message>
    <message>
        <source>links to %1</source>
        <translation>链接到 %1</translation>
    </message>
</context>
<context>
    <name>Report</name>
    <message>
        <source>would change %1: %2 -&gt; %3</source>
        <translation>将修改 %1：%2 -&gt; %3</translation>
    </message>
    <message>
        <source>changed %1: %2 -&gt; %3</source>
        <translation>已修改 %1：%2 -&gt; %3</translation>
    </message>
    <message>
        <source>would change %1: removed %2</source>
        <translation>将修改 %1：删除 %2</translation>
    </message>
    <message>
        <source>changed %1: removed %2</source>
        <translation>已修改 %1：删除了 %2</translation>
    </message>
    <message>
        <source>%1 (read-only, and stays so)</source>
        <translation>%1（只读，并保持只读）</translation>
    </message>
    <message>
        <source>refused %1: %2</source>
        <translation>拒绝 %1：%2</translation>
    </message>
    <message>
        <source>Kept, not judged planted, by link set:</source>
        <translation>保留（未判定为黑链），按链接组：</translation>
    </message>
    <message>
        <source>Would cut, by link set:</source>
        <translation>将斩除的黑链，按链接组：</translation>
    </message>
    <message>
        <source>Cut, by link set:</source>
        <translation>已斩除的黑链，按链接组：</translation>
    </message>
    <message>
        <source>no other host</source>
        <translation>没有外部域名</translation>
    </message>
    <message>
        <source>  %1 page: %2</source>
        <translation>  %1 个网页：%2</translation>
    </message>
    <message>
        <source>  %1 pages: %2</source>
        <translation>  %1 个网页：%2</translation>
    </message>
    <message>
        <source>    why: %1</source>
        <translation>    理由：%1</translation>
    </message>
    <message>
        <source>passed over %1: %2</source>
        <translation>跳过 %1：%2</translation>
    </message>
    <message>
        <source>removed %1: a temporary file left by an interrupted run</source>
        <translation>已删除 %1：中断的运行留下的临时文件</translation>
    </message>
    <message>
        <source>would remove %1: a temporary file left by an interrupted run</source>
        <translation>将删除 %1：中断的运行留下的临时文件</translation>
    </message>
    <message>
        <source>stopped at %1: the files after it were not visited (--keep-going reports such a file and goes on)</source>
        <translation>在 %1 处停止：其后的文件没有访问（使用 --keep-going 会报告这样的文件并继续）</translation>
    </message>
    <message>
        <source>%1 file visited: %2 would change, %3 unchanged, %4 not text, %5 refused; %6 s (dry run: nothing was written)</source>
        <translation>访问了 %1 个文件：%2 个将修改，%3 个不变，%4 个不是文本，%5 个被拒绝；用时 %6 秒（预览：没有写入任何内容）</translation>
    </message>
    <message>
        <source>%1 files visited: %2 would change, %3 unchanged, %4 not text, %5 refused; %6 s (dry run: nothing was written)</source>
        <translation>访问了 %1 个文件：%2 个将修改，%3 个不变，%4 个不是文本，%5 个被拒绝；用时 %6 秒（预览：没有写入任何内容）</translation>
    </message>
    <message>
        <source>%1 file visited: %2 changed, %3 unchanged, %4 not text, %5 refused; %6 s</source>
        <translation>访问了 %1 个文件：%2 个已修改，%3 个不变，%4 个不是文本，%5 个被拒绝；用时 %6 秒</translation>
    </message>
    <message>
        <source>%1 files visited: %2 changed, %3 unchanged, %4 not text, %5 refused; %6 s</source>
        <translation>访问了 %1 个文件：%2 个已修改，%3 个不变，%4 个不是文本，%5 个被拒绝；用时 %6 秒</translation>
    </message>
    <message>
        <source>would convert from %1 to %2</source>
        <translation>将从 %1 转码为 %2</translation>
    </message>
    <message>
        <source>converted from %1 to %2</source>
        <translation>已从 %1 转码为 %2</translation>
    </message>
    <message>
        <source>read-only, and stays so</source>
        <translation>只读，并保持只读</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <comment>a file and what is said of it</comment>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>; </source>
        <comment>between the items of a list</comment>
        <translation>；</translation>
    </message>
    <message>
        <source>charset declarations to rewrite</source>
        <translation>将改写的字符集声明</translation>
    </message>
    <message>
        <source>charset declarations rewritten</source>
        <translation>已改写的字符集声明</translation>
    </message>
    <message>
        <source>still naming the old encoding (not changed; look at these)</source>
        <translation>仍提到旧编码（没有修改；请查看这些地方）</translation>
    </message>
    <message>
        <source>refused, left as they were</source>
        <translation>被拒绝，保持原样</translation>
    </message>
    <message>
        <source>unchanged: already in the target encoding, plain ASCII or empty</source>
        <translation>不变：已经是目标编码、纯 ASCII 或空文件</translation>
    </message>
    <message>
        <source>not text (a NUL byte), left as they were</source>
        <translation>不是文本（含 NUL 字节），保持原样</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>a group&apos;s title and how many files it holds</comment>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>  … and %1 more (--json lists every file)</source>
        <translation>  …… 还有 %1 个（--json 会列出每个文件）</translation>
    </message>
    <message>
        <source>… and %1 more</source>
        <translation>……另有 %1 个</translation>
    </message>
    <message>
        <source>    linked elsewhere: %1 on %2</source>
        <translation>    本站别处有链接：%1 见于 %2</translation>
    </message>
    <message>
        <source>    in: %1</source>
        <translation>    网页：%1</translation>
    </message>
    <message>
        <source>the open-file limit (%1) lets this run handle %2 files at once instead of %3: it is slower (ulimit -n raises the limit)</source>
        <translation>打开文件数上限（%1）只允许本次运行同时处理 %2 个文件，而不是 %3 个：运行会变慢（ulimit -n 可提高上限）</translation>
    </message>
    <message>
        <source>plain ASCII, would be marked as %1</source>
        <translation>纯 ASCII，将标为 %1</translation>
    </message>
    <message>
        <source>plain ASCII, marked as %1</source>
        <translation>纯 ASCII，已标为 %1</translation>
    </message>
    <message>
        <source>1 file</source>
        <translation>1 个文件</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 个文件</translation>
    </message>
    <message>
        <source>interrupted: nothing was written (dry run)</source>
        <translation>已中断：没有写入任何内容（预览）</translation>
    </message>
    <message>
        <source>interrupted: nothing changed</source>
        <translation>已中断：没有修改任何文件</translation>
    </message>
    <message>
        <source>interrupted: %1 changed, %2 left as they were; `%3 undo %4` puts them back</source>
        <translation>已中断：%1已修改，%2保持原样；`%3 undo %4` 可将其还原</translation>
    </message>
    <message>
        <source>interrupted: %1 changed in %2 runs, %3 left as they were; `%4 undo --all-since %5` puts them back</source>
        <translation>已中断：%2 次运行共修改 %1，%3保持原样；`%4 undo --all-since %5` 可将其全部还原</translation>
    </message>
    <message>
        <source>… and %1 more lines</source>
        <translation>……还有 %1 行</translation>
    </message>
    <message>
        <source>    linked elsewhere: %1 on %2 and %3</source>
        <translation>    本站别处有链接：%1 见于 %2 和 %3</translation>
    </message>
    <message>
        <source>Decided by the clean copy: %1 page, %2 of them adding to it; the rest are their copies:</source>
        <translation>由干净副本判断：%1 个网页，其中 %2 个比副本多出内容；其余与副本相同：</translation>
    </message>
    <message>
        <source>Decided by the clean copy: %1 pages, %2 of them adding to it; the rest are their copies:</source>
        <translation>由干净副本判断：%1 个网页，其中 %2 个比副本多出内容；其余与副本相同：</translation>
    </message>
    <message>
        <source>  would cut what it adds: %1</source>
        <translation>  将斩除多出的内容：%1</translation>
    </message>
    <message>
        <source>  cut what it adds: %1</source>
        <translation>  已斩除多出的内容：%1</translation>
    </message>
    <message>
        <source>  kept the owner&apos;s edit: %1: %2</source>
        <translation>  保留站长的修改：%1：%2</translation>
    </message>
    <message>
        <source>would change %1: %2</source>
        <translation>将修改 %1：%2</translation>
    </message>
    <message>
        <source>changed %1: %2</source>
        <translation>已修改 %1：%2</translation>
    </message>
</context>
<context>
    <name>RunsCommand</name>
    <message>
        <source>List the files RUN changed, and for a cut the text it removed.</source>
        <translation>列出 RUN 修改过的文件；如果是斩黑链，还列出删除的文字。</translation>
    </message>
    <message>
        <source>undone %1</source>
        <translation>已于 %1 撤销</translation>
    </message>
    <message>
        <source>not ended (still going, or killed)</source>
        <translation>没有结束（仍在运行，或已被终止）</translation>
    </message>
    <message>
        <source>%1 files, %2 kept</source>
        <translation>%1 个文件，保存了 %2</translation>
    </message>
    <message>
        <source>No run is kept in %1.</source>
        <translation>%1 中没有保存任何运行记录。</translation>
    </message>
    <message>
        <source>  removed: %1</source>
        <translation>  删除了：%1</translation>
    </message>
    <message>
        <source>Lists the runs kept in the undo journal (%1), newest first: when, the
job, the folder, the files changed and the bytes kept. Given a RUN,
lists the files it changed instead.</source>
        <translation>列出撤销日志（%1）中保存的运行记录，最新的在前：时间、任务、目录、
修改的文件数和保存的字节数。给出 RUN 时，改为列出它修改过的文件。</translation>
    </message>
    <message>
        <source>partly undone %1: %2 files left alone</source>
        <translation>已于 %1 部分撤销：%2 个文件未处理</translation>
    </message>
    <message>
        <source>stopped before its end</source>
        <translation>中途被中止</translation>
    </message>
</context>
<context>
    <name>SafeReplacement</name>
    <message>
        <source>Another file took its place while it was rewritten; nothing was changed</source>
        <translation>改写期间有另一个文件占据了它的位置；没有做任何修改</translation>
    </message>
    <message>
        <source>It was written by another program while it was rewritten; it keeps what that program wrote</source>
        <translation>改写期间另一个程序写入了它；它保留那个程序写入的内容</translation>
    </message>
</context>
<context>
    <name>StateFolder</name>
    <message>
        <source>Cannot create the undo journal &quot;%1&quot;. %2</source>
        <translation>无法创建撤销日志“%1”：%2</translation>
    </message>
    <message>
        <source>The undo journal &quot;%1&quot; is not used: the folder &quot;%2&quot; belongs to %3, not to %4; nothing was changed</source>
        <translation>不使用撤销日志“%1”：目录“%2”属于 %3，而不是 %4；没有修改任何文件</translation>
    </message>
    <message>
        <source>The undo journal &quot;%1&quot; is not used: others than its owner may write the folder &quot;%2&quot;; nothing was changed</source>
        <translation>不使用撤销日志“%1”：除所有者外其他人也可写入目录“%2”；没有修改任何文件</translation>
    </message>
    <message>
        <source>an unknown user</source>
        <translation>未知用户</translation>
    </message>
    <message>
        <source>The undo journal &quot;%1&quot; is not used: the folder &quot;%2&quot; is a link or a junction, which the journal does not follow; nothing was changed</source>
        <translation>不使用撤销日志“%1”：目录“%2”是符号链接或目录联接，撤销日志不跟随它；没有修改任何文件</translation>
    </message>
</context>
<context>
    <name>TextFile</name>
    <message>
        <source>Cannot convert file &quot;%1&quot;: the bytes %2 at byte offset %3 are no character of %4; the file was left unchanged</source>
        <translation>无法转码文件“%1”：字节偏移 %3 处的字节 %2 不是 %4 中的字符；文件保持原样</translation>
    </message>
    <message>
        <source>Cannot convert file &quot;%1&quot;: the character U+%2 at line %3, column %4 has no code in %5; the file was left unchanged</source>
        <translation>无法转码文件“%1”：第 %3 行第 %4 列的字符 U+%2 在 %5 中没有对应的编码；文件保持原样</translation>
    </message>
    <message>
        <source>Cannot convert file &quot;%1&quot;: in %2 its text would begin with the bytes %3, which read back as a signature; the file was left unchanged</source>
        <translation>无法转码文件“%1”：以 %2 写入后，内容将以字节 %3 开头，读回时会被当作签名（BOM）；文件保持原样</translation>
    </message>
</context>
<context>
    <name>Undo</name>
    <message>
        <source>&quot;%1&quot; is gone; left alone</source>
        <translation>“%1”已不存在；不做处理</translation>
    </message>
    <message>
        <source>&quot;%1&quot; does not lie inside the folder of the run; refused</source>
        <translation>“%1”不在这次运行的目录之内；拒绝处理</translation>
    </message>
    <message>
        <source>&quot;%1&quot; was changed after the run; left alone</source>
        <translation>“%1”在运行之后又被修改过；不做处理</translation>
    </message>
    <message>
        <source>The journal&apos;s copy of the old content of &quot;%1&quot; is missing or damaged; left alone</source>
        <translation>日志中“%1”原内容的副本丢失或已损坏；不做处理</translation>
    </message>
    <message>
        <source>Would put back &quot;%1&quot;</source>
        <translation>将还原“%1”</translation>
    </message>
    <message>
        <source>Put back &quot;%1&quot;</source>
        <translation>已还原“%1”</translation>
    </message>
    <message>
        <source>The run %1 is still going on or being undone; it can be undone once that has ended</source>
        <translation>运行 %1 仍在进行或正在撤销；等它结束后才能撤销</translation>
    </message>
    <message>
        <source>The run %1 did not record which folder it worked in; it cannot be undone safely</source>
        <translation>运行 %1 没有记录它处理的是哪个目录；无法安全撤销</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is no longer the folder the run %2 worked in; nothing was put back</source>
        <translation>目录“%1”已不是运行 %2 当时处理的目录；没有恢复任何文件</translation>
    </message>
    <message>
        <source>The journal of the run %1 is damaged: the record of its end cannot be read, so how many files it changed is not known; only the files of the records that can be read were undone</source>
        <translation>运行 %1 的日志已损坏：无法读取它结束时的记录，不知道它修改了多少个文件；只撤销了记录可读的文件</translation>
    </message>
    <message>
        <source>The journal of the run %1 is damaged: the run changed %2 files and the records of %3 of them can be read; the others were left alone</source>
        <translation>运行 %1 的日志已损坏：这次运行修改了 %2 个文件，其中 %3 个的记录可读；其余的保持不动</translation>
    </message>
    <message>
        <source>The journal of the run %1 is damaged: %2 of its lines are no record; only the files of the records that can be read were undone</source>
        <translation>运行 %1 的日志已损坏：其中 %2 行不是记录；只撤销了记录可读的文件</translation>
    </message>
    <message>
        <source>The journal of the run %1 is damaged: its records are not as the run wrote them; their files were undone only where each still holds what its record says the run wrote</source>
        <translation>运行 %1 的日志已损坏：它的记录不是这次运行写入的样子；只在文件仍是记录所说的这次运行写入的内容时才撤销</translation>
    </message>
</context>
<context>
    <name>UndoCommand</name>
    <message>
        <source>Say what would be put back; write nothing.</source>
        <translation>预览：说明将还原哪些文件，不写入任何内容。</translation>
    </message>
    <message>
        <source>Print only the files left alone and the summary.</source>
        <translation>只输出不做处理的文件和汇总。</translation>
    </message>
    <message>
        <source>No run is kept in %1: there is nothing to undo</source>
        <translation>%1 中没有保存任何运行记录：没有可以撤销的内容</translation>
    </message>
    <message>
        <source>would put back %1</source>
        <translation>将还原 %1</translation>
    </message>
    <message>
        <source>put back %1</source>
        <translation>已还原 %1</translation>
    </message>
    <message>
        <source>left alone: %1</source>
        <translation>不做处理：%1</translation>
    </message>
    <message>
        <source>%1: %2 would be put back, %3 already as before, %4 left alone</source>
        <translation>%1：%2 个将还原，%3 个已经是原样，%4 个不做处理</translation>
    </message>
    <message>
        <source>%1: %2 put back, %3 already as before, %4 left alone</source>
        <translation>%1：%2 个已还原，%3 个已经是原样，%4 个不做处理</translation>
    </message>
    <message>
        <source>Every run kept in %1 is undone already: there is nothing to undo</source>
        <translation>%1 中保存的每次运行都已撤销：没有可撤销的内容</translation>
    </message>
    <message>
        <source>The newest run, %1, is undone already; undoing %2, the newest run not undone yet</source>
        <translation>最近一次运行 %1 已撤销；正在撤销尚未撤销的最近一次运行 %2</translation>
    </message>
    <message>
        <source>Undo RUN and every run after it not undone yet, newest first.</source>
        <translation>撤销 RUN 以及其后每一次尚未撤销的运行，最近的最先撤销。</translation>
    </message>
    <message>
        <source>Give either RUN or --all-since RUN, not both</source>
        <translation>RUN 和 --all-since RUN 只能给出其一</translation>
    </message>
    <message>
        <source>Puts back the old content of every file RUN changed (the newest run not undone
yet when none is given), last changed first, where the file still holds what
the run wrote, with its old modification time. A file changed since is named
and left alone. Undoing twice does nothing more. With --all-since RUN, RUN and
every later run not undone yet are undone, newest first.

Exit status: 0 when every file is as before the run; 1 when a file was left
alone, the journal of the run is damaged or the run cannot be undone; 2 for a
usage error.</source>
        <translation>还原 RUN（没有给出时为尚未撤销的最近一次运行）修改过的每个文件的原内容及原
修改时间，最后修改的最先还原，前提是文件仍是这次运行写入的内容。之后又被修改
过的文件会被指出并保持不动。重复撤销不会再改动任何东西。使用 --all-since RUN 时，
撤销 RUN 以及其后每一次尚未撤销的运行，最近的最先撤销。

退出状态：0 表示每个文件都已回到运行之前的样子；1 表示有文件不做处理、这次运行
的日志已损坏或这次运行无法撤销；2 表示用法错误。</translation>
    </message>
</context>
<context>
    <name>Writer</name>
    <message>
        <source>Its record file could not be repaired after an earlier failure</source>
        <translation>之前出错后，其记录文件无法修复</translation>
    </message>
    <message>
        <source>Cannot record the end of the run in the undo journal &quot;%1&quot;. %2; what it kept is whole, and it can be undone as a run that did not end</source>
        <translation>无法在撤销日志“%1”中记录运行的结束。%2；它保存的内容完整，可以作为未结束的运行撤销</translation>
    </message>
</context>
</TS>
