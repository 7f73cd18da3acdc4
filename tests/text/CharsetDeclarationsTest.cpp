#include "text/CharsetDeclarations.h"
#include "support/TestSupport.h"

namespace {

struct DeclarationCase {
    const char *name;
    Encoding from, to;
    const char *before;
    const char *after;
    QStringList where;    // of each change, in order
    QList<int> mentioned; // lines listed as still naming the old encoding
};

class Declarations : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(Declarations, AreRewrittenWhereTheyDeclareAndListedElsewhere) {
    const DeclarationCase &c = GetParam();
    const TDeclarationRewrite rewrite =
        RewriteCharsetDeclarations(QString::fromUtf8(c.before), c.from, c.to, u"gbk");
    EXPECT_EQ(rewrite.text, QString::fromUtf8(c.after));
    QStringList where;
    for (const TDeclarationChange &change : rewrite.changes)
        where << change.where;
    EXPECT_EQ(where, c.where);
    QList<int> mentioned;
    for (const TCharsetMention &mention : rewrite.mentions)
        mentioned << int(mention.line);
    EXPECT_EQ(mentioned, c.mentioned);
}

constexpr Encoding Gb = Encoding::Legacy, Utf8 = Encoding::Utf8;

INSTANTIATE_TEST_SUITE_P(
    Pages, Declarations,
    ::testing::Values(
        DeclarationCase{"meta charset",
                        Gb,
                        Utf8,
                        "<head><meta charset=\"gb2312\"></head>",
                        "<head><meta charset=\"utf-8\"></head>",
                        {"meta"},
                        {}},
        DeclarationCase{"meta charset unquoted, upper case kept",
                        Gb,
                        Utf8,
                        "<META CHARSET=GBK>",
                        "<META CHARSET=UTF-8>",
                        {"meta"},
                        {}},
        DeclarationCase{"http-equiv",
                        Gb,
                        Utf8,
                        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />",
                        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />",
                        {"meta"},
                        {}},
        DeclarationCase{"content before http-equiv",
                        Gb,
                        Utf8,
                        "<meta content='text/html;charset=GB18030' http-equiv='Content-Type'>",
                        "<meta content='text/html;charset=UTF-8' http-equiv='Content-Type'>",
                        {"meta"},
                        {}},
        DeclarationCase{"xml declaration at the start",
                        Gb,
                        Utf8,
                        "<?xml version=\"1.0\" encoding=\"gbk\"?>\n<rss/>",
                        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss/>",
                        {"xml"},
                        {}},
        DeclarationCase{"an xml declaration further on declares nothing",
                        Gb,
                        Utf8,
                        "x\n<?xml version=\"1.0\" encoding=\"gbk\"?>",
                        "x\n<?xml version=\"1.0\" encoding=\"gbk\"?>",
                        {},
                        {2}},
        DeclarationCase{"css @charset",
                        Gb,
                        Utf8,
                        "@charset \"GB2312\";\nbody{}",
                        "@charset \"UTF-8\";\nbody{}",
                        {"css"},
                        {}},
        DeclarationCase{"php header, double quotes",
                        Gb,
                        Utf8,
                        "<?php\nheader(\"Content-Type: text/html; charset=gbk\");",
                        "<?php\nheader(\"Content-Type: text/html; charset=utf-8\");",
                        {"php header"},
                        {}},
        DeclarationCase{"php header, single quotes",
                        Gb,
                        Utf8,
                        "<?php header( 'content-type:text/html;charset=cp936' ); ?>",
                        "<?php header( 'content-type:text/html;charset=utf-8' ); ?>",
                        {"php header"},
                        {}},
        DeclarationCase{"a setting is listed, not changed",
                        Gb,
                        Utf8,
                        "<?php\n$charset = 'gbk';\nmysql_query(\"SET NAMES gbk\");\n",
                        "<?php\n$charset = 'gbk';\nmysql_query(\"SET NAMES gbk\");\n",
                        {},
                        {2, 3}},
        DeclarationCase{"names that only begin like one are not names",
                        Gb,
                        Utf8,
                        "gbkx gb2312-80 x-gbk",
                        "gbkx gb2312-80 x-gbk",
                        {},
                        {1}},
        DeclarationCase{"back to gb, case kept",
                        Utf8,
                        Gb,
                        "<meta charset=\"UTF-8\">\r\n<?php header('Content-Type: text/html; "
                        "charset=utf-8'); mb_substr($s, 0, 9, 'utf-8');",
                        "<meta charset=\"GBK\">\r\n<?php header('Content-Type: text/html; "
                        "charset=gbk'); mb_substr($s, 0, 9, 'utf-8');",
                        {"meta", "php header"},
                        {2}},
        DeclarationCase{"from utf-16, its own names only",
                        Encoding::Utf16BE,
                        Utf8,
                        "<meta charset=\"UTF-16BE\">\nutf-8 utf-16le gbk",
                        "<meta charset=\"UTF-8\">\nutf-8 utf-16le gbk",
                        {"meta"},
                        {2}},
        DeclarationCase{"a declaration of the other encoding stays",
                        Gb,
                        Utf8,
                        "<meta charset=\"utf-8\">",
                        "<meta charset=\"utf-8\">",
                        {},
                        {}}),
    [](const ::testing::TestParamInfo<DeclarationCase> &info) {
        std::string name;
        for (const char c : std::string(info.param.name))
            name += std::isalnum(uchar(c)) ? c : '_';
        return name;
    });

TEST(Declarations, KeptOnesAreListedWithTheirLines) {
    const TDeclarationRewrite kept = RewriteCharsetDeclarations(
        u"a\r\n<meta charset=gbk>\rb\n@x gbk gbk", Encoding::Legacy, Encoding::Utf8, u"gbk", false);
    EXPECT_EQ(kept.text, u"a\r\n<meta charset=gbk>\rb\n@x gbk gbk");
    EXPECT_TRUE(kept.changes.empty());
    ASSERT_EQ(kept.mentions.size(), 2u); // one a line
    EXPECT_EQ(kept.mentions[0].line, 2);
    EXPECT_EQ(kept.mentions[0].text, u"<meta charset=gbk>");
    EXPECT_EQ(kept.mentions[1].line, 4);
}

TEST(Declarations, TheLegacyNameIsTheOneAsked) {
    const TDeclarationRewrite rewrite = RewriteCharsetDeclarations(
        u"<meta charset=utf-8>", Encoding::Utf8, Encoding::Legacy, u"gb2312");
    EXPECT_EQ(rewrite.text, u"<meta charset=gb2312>");
}

} // namespace
