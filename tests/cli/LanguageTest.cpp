#include "cli/CliSupport.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <map>

// The command line in its user's language: the same commands under
// LANG=zh_CN.UTF-8 and under LANG=C say their texts in that language, with the
// same exit status and, for scripts, the same JSON.

namespace {

// zh_CN.UTF-8 as Debian's locales builds it, in a folder of the tests' own
// that LOCPATH names, so that the system's texts the messages quote speak it
// too; built once for all the tests.
class Chinese : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        locales_ = new QTemporaryDir;
        const Ran built = RunProgram(
            QStringLiteral("localedef"),
            {"-i", "zh_CN", "-f", "UTF-8", locales_->filePath(QStringLiteral("zh_CN.UTF-8"))},
            QProcessEnvironment::systemEnvironment());
        ASSERT_EQ(built.status, 0) << built.err.toStdString();
    }
    static void TearDownTestSuite() {
        delete locales_;
        locales_ = nullptr;
    }

    // The environment of a run with these locale variables; those not given
    // are not set.
    static QProcessEnvironment Environment(const std::map<QString, QString> &variables) {
        QProcessEnvironment environment = TarskEnvironment();
        environment.remove(QStringLiteral("LANG"));
        for (const auto &[name, value] : variables)
            environment.insert(name, value);
        environment.insert(QStringLiteral("LOCPATH"), locales_->path());
        return environment;
    }
    static QProcessEnvironment Lang(const QString &lang) { return Environment({{"LANG", lang}}); }

private:
    static QTemporaryDir *locales_;
};
QTemporaryDir *Chinese::locales_ = nullptr;

// A site whose three pages end in the same link planted after their end, and a
// folder whose one file code page 936 cannot carry.
class Site {
public:
    Site() {
        const QByteArray planted = "<a href=\"http://casino.example/\">casino</a>\n";
        for (const char *name : {"index.htm", "news/a.htm", "news/b.php"})
            dir.Write(name, "<html><body>站点</body></html>\n" + planted);
        dir.Write("emoji/smile.txt", BOM "\xF0\x9F\x98\x80\r\n");
    }
    // `arguments` with SITE put for the site's folder.
    QStringList With(QStringList arguments) const {
        arguments.replaceInStrings(QStringLiteral("SITE"), Text(dir.Path()));
        return arguments;
    }

private:
    TempFolder dir;
};

struct LanguageCase {
    const char *what;
    QStringList arguments;
    bool cutFirst; // the site is cut before, for the run to undo
    int status;
    const char *chinese; // said in Chinese (standard output, then standard error)
    const char *english; // and the same in English
    const char *both;    // what stays as it is in both: names of options, hosts
    bool json;           // --json too, which must print the same in both
};
void PrintTo(const LanguageCase &c, std::ostream *os) {
    *os << c.what;
}

class EveryLanguage : public Chinese, public ::testing::WithParamInterface<LanguageCase> {
protected:
    // The command in the language of `lang`, after the cut when the case asks
    // for one; `extra` follows the arguments.
    Ran Run(const QString &lang, const QStringList &extra = {}) {
        const LanguageCase &c = GetParam();
        if (c.cutFirst) {
            const Ran cut = Tarsk(site.With({"cut", "SITE"}), Lang(lang));
            EXPECT_EQ(cut.status, 0) << cut.err.toStdString();
        }
        return Tarsk(site.With(c.arguments + extra), Lang(lang));
    }
    Site site;
};

// The objects of a JSON Lines report with what differs from run to run taken
// out: the time it took, and the name of the run.
std::vector<QJsonObject> Comparable(const QString &out) {
    std::vector<QJsonObject> objects = JsonLines(out);
    for (QJsonObject &object : objects) {
        if (!object.contains("summary"))
            continue;
        QJsonObject summary = object["summary"].toObject();
        summary.remove("seconds");
        summary.remove("run");
        object["summary"] = summary;
    }
    return objects;
}

TEST_P(EveryLanguage, SaysItInTheLanguageAskedForWithTheSameStatusAndJson) {
    const LanguageCase &c = GetParam();
    const Ran chinese = Run(QStringLiteral("zh_CN.UTF-8"));
    const Ran english = Run(QStringLiteral("C"));
    const QString chineseText = chinese.out + chinese.err;
    const QString englishText = english.out + english.err;
    EXPECT_EQ(chinese.status, c.status) << chineseText.toStdString();
    EXPECT_EQ(english.status, c.status) << englishText.toStdString();
    EXPECT_TRUE(chineseText.contains(QString::fromUtf8(c.chinese))) << chineseText.toStdString();
    EXPECT_FALSE(chineseText.contains(QString::fromUtf8(c.english))) << chineseText.toStdString();
    EXPECT_TRUE(englishText.contains(QString::fromUtf8(c.english))) << englishText.toStdString();
    EXPECT_FALSE(englishText.contains(QString::fromUtf8(c.chinese))) << englishText.toStdString();
    for (const QString &text : {chineseText, englishText})
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.both))) << text.toStdString();
    if (!c.json)
        return;
    const Ran chineseJson = Run(QStringLiteral("zh_CN.UTF-8"), {"--json"});
    const Ran englishJson = Run(QStringLiteral("C"), {"--json"});
    EXPECT_EQ(chineseJson.status, c.status);
    EXPECT_EQ(englishJson.status, c.status);
    EXPECT_FALSE(chineseJson.out.isEmpty());
    EXPECT_EQ(Comparable(chineseJson.out), Comparable(englishJson.out))
        << chineseJson.out.toStdString() << englishJson.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EveryLanguage,
    ::testing::Values(
        // What cut does by default, as its own help tells it.
        LanguageCase{"help",
                     {"--help"},
                     false,
                     0,
                     "\n  cut      斩黑链：按整站的证据删除每个网页末尾被植入的链接。\n",
                     "\n  cut      Removes the links the evidence shows planted at the end of each "
                     "page.\n",
                     "convert",
                     false},
        LanguageCase{"help of a command",
                     {"help", "cut"},
                     false,
                     0,
                     "先通读整个网站",
                     "the whole site is read first",
                     "--keep-going",
                     false},
        LanguageCase{"preview",
                     {"cut", "--dry-run", "SITE"},
                     false,
                     0,
                     "将斩除的黑链，按链接组：",
                     "Would cut, by link set:",
                     "casino.example",
                     true},
        LanguageCase{"refusal",
                     {"convert", "--to", "gb", "SITE/emoji"},
                     false,
                     1,
                     "无法转码文件",
                     "Cannot convert file",
                     "U+1F600",
                     true},
        LanguageCase{"usage error",
                     {"convert", "--to", "big5", "SITE"},
                     false,
                     2,
                     "--to 的值“big5”无效",
                     "bad --to value \"big5\"",
                     "--to",
                     false},
        LanguageCase{"option the parser does not know",
                     {"cut", "--cut-everything", "SITE"},
                     false,
                     2,
                     "未知选项",
                     "Unknown option",
                     "cut-everything",
                     false},
        LanguageCase{"a slip in an option",
                     {"cut", "--dryrun", "SITE"},
                     false,
                     2,
                     "是想用 --dry-run 吗？\n请尝试执行 'tarsk cut --help' 获取更多信息。\n",
                     "did you mean --dry-run?\nTry 'tarsk cut --help' for more information.\n",
                     "dryrun",
                     false},
        LanguageCase{"a folder that is not there",
                     {"cut", "SITE/gone"},
                     false,
                     2,
                     "不是目录",
                     "is not a folder",
                     "gone",
                     false},
        LanguageCase{"undo", {"undo"}, true, 0, "已还原", "put back", "index.htm", true},
        LanguageCase{"a run the journal does not hold",
                     {"undo", "no-such-run"},
                     true,
                     1,
                     "中没有运行记录“no-such-run”",
                     "There is no run \"no-such-run\" in the undo journal",
                     "no-such-run",
                     false}),
    [](const ::testing::TestParamInfo<LanguageCase> &info) {
        QString name = QString::fromLatin1(info.param.what);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

// Output for scripts is English whatever the language, the error that stops
// it too: a journal command's --json no longer switches the language, its
// error is worded in English where it is printed.
class ForScripts : public Chinese {
protected:
    Site site;
};

TEST_F(ForScripts, TheErrorThatStopsAJournalCommandIsInEnglish) {
    const Ran cut = Tarsk(site.With({"cut", "SITE"}), Lang(QStringLiteral("zh_CN.UTF-8")));
    ASSERT_EQ(cut.status, 0) << cut.err.toStdString();
    const Ran undo = Tarsk({"undo", "--json", "no-such-run"}, Lang(QStringLiteral("zh_CN.UTF-8")));
    EXPECT_EQ(undo.status, 1);
    EXPECT_TRUE(undo.err.contains(u"There is no run \"no-such-run\" in the undo journal"_qs))
        << undo.err.toStdString();
    const Ran said = Tarsk({"undo", "no-such-run"}, Lang(QStringLiteral("zh_CN.UTF-8")));
    EXPECT_TRUE(said.err.contains(u"中没有运行记录“no-such-run”"_qs)) << said.err.toStdString();
}

// Which language the environment asks for, as gettext reads it: LANGUAGE's
// list first, then the first of LC_ALL, LC_MESSAGES and LANG; English for a C
// locale whatever LANGUAGE says, and for a language without a translation.
struct AskedFor {
    const char *what;
    std::map<QString, QString> variables;
    bool chinese;
};
void PrintTo(const AskedFor &c, std::ostream *os) {
    *os << c.what;
}

class LanguageAskedFor : public Chinese, public ::testing::WithParamInterface<AskedFor> {};

TEST_P(LanguageAskedFor, ChoosesTheTranslation) {
    const Ran help = Tarsk({"--help"}, Environment(GetParam().variables));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.contains(QStringLiteral("斩黑链")), GetParam().chinese)
        << help.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Environments, LanguageAskedFor,
    ::testing::Values(
        AskedFor{"nothing set", {}, false}, AskedFor{"LANG", {{"LANG", "zh_CN.UTF-8"}}, true},
        AskedFor{"LANG without its codeset", {{"LANG", "zh_CN"}}, true},
        AskedFor{
            "LC_MESSAGES over LANG", {{"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "C.UTF-8"}}, true},
        AskedFor{"LC_ALL over LC_MESSAGES",
                 {{"LC_ALL", "C"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "zh_CN.UTF-8"}},
                 false},
        AskedFor{
            "LANGUAGE over the locale", {{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, true},
        AskedFor{"LANGUAGE's first translated language",
                 {{"LANGUAGE", "fr:zh_CN"}, {"LANG", "fr_FR.UTF-8"}},
                 true},
        AskedFor{"LANGUAGE asking for English first",
                 {{"LANGUAGE", "en:zh_CN"}, {"LANG", "zh_CN.UTF-8"}},
                 false},
        AskedFor{"LANGUAGE with a C locale", {{"LANGUAGE", "zh_CN"}, {"LC_ALL", "C"}}, false},
        AskedFor{
            "traditional Chinese, which has no translation", {{"LANG", "zh_TW.UTF-8"}}, false}),
    [](const ::testing::TestParamInfo<AskedFor> &info) {
        QString name = QString::fromLatin1(info.param.what);
        for (QChar &c : name)
            if (!c.isLetterOrNumber())
                c = u'_';
        return name.toStdString();
    });

} // namespace
