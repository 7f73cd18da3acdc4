// Every kind of error is worded by the faces, in English and in Chinese, as
// the user reads it.
#include "settings/Wording.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <vector>

namespace {

// One row is one error with its full sentence in both languages. The same rows serve the English
// test, the Chinese test and the count of kinds, so a new kind needs just one row here to be
// covered by all three.
struct WordedCase {
    // Shown by SCOPED_TRACE when a row fails. It is the kind's own name, except where a row stands
    // for a special case of a kind, such as a link whose owner has no user name.
    const char *name;
    // Each row fills just the fields its sentence uses and leaves the rest at their defaults.
    // Designated initialisers must follow the order in which TError declares its members, or the
    // row does not compile. The same field can mean different things by kind: number is a byte
    // offset in NotACharacter, a line in NoCode, a user in ForeignLink and the start of the cut in
    // the kinds about unbalanced pages.
    TError error;
    // The whole sentence, compared character by character, punctuation included. Where the row has
    // an error number, the system's own words for it are part of the sentence: ENOENT gives "No
    // such file or directory". Those words come from the platform, so the rows hold only where the
    // platform words its errors this way.
    const char *english;
    // What the system says about an error number stays in English here too, because the program's
    // translation covers only its own texts. Names of users, runs and variables are likewise put
    // in unchanged. Where an owner is known by number only, the word before the number is
    // translated.
    const char *chinese;
};

// These two paths are only printed in sentences. No test here opens them, so nothing needs to
// exist at either place.
const TPath kFile = "/site/a.htm";
const TPath kRun = "/state/runs/r1";

// Builds the table anew on every call and returns it by value. The loops below iterate over that
// temporary directly, which is valid because a range-based for keeps its range alive until the
// loop ends. A reference to a row must not be kept beyond the loop.
std::vector<WordedCase> Cases() {
    // Some rows come in pairs to pin a choice between fields. An owner's name goes before the
    // number: "mallory" with 1001 is worded as mallory. Without a name the number is used, so 1234
    // becomes "user 1234", and with no name and the number -1 the owner is "an unknown user". The
    // row with a cause shows nesting: the full sentence of the inner error stands in the middle of
    // the outer one, in the same language as the rest.
    return {
        {.name = "CannotOpen",
         .error = {.kind = TErrorKind::CannotOpen, .path = kFile, .errorNumber = ENOENT},
         .english = "Cannot open file \"/site/a.htm\". No such file or directory",
         .chinese = "无法打开文件“/site/a.htm”：No such file or directory"},
        {.name = "NotRegularFile",
         .error = {.kind = TErrorKind::NotRegularFile, .path = kFile},
         .english = "Cannot open file \"/site/a.htm\". Not a regular file",
         .chinese = "无法打开文件“/site/a.htm”：不是普通文件"},
        {.name = "DanglingLink",
         .error = {.kind = TErrorKind::DanglingLink, .path = kFile, .name = "b.htm"},
         .english = "\"/site/a.htm\" is a link to b.htm, which does not exist",
         .chinese = "“/site/a.htm”是指向 b.htm 的链接，而 b.htm 并不存在"},
        {.name = "CannotRead",
         .error = {.kind = TErrorKind::CannotRead, .path = kFile, .errorNumber = EIO},
         .english = "Stream read error on file \"/site/a.htm\". Input/output error",
         .chinese = "读取文件“/site/a.htm”时出错：Input/output error"},
        {.name = "MadeShorter",
         .error = {.kind = TErrorKind::MadeShorter, .path = kFile},
         .english = "Stream read error on file \"/site/a.htm\". The file was made shorter while "
                    "it was read",
         .chinese = "读取文件“/site/a.htm”时出错：文件在读取过程中变短了"},
        {.name = "CannotCreate",
         .error = {.kind = TErrorKind::CannotCreate, .path = kFile, .errorNumber = EACCES},
         .english = "Cannot create file \"/site/a.htm\". Permission denied",
         .chinese = "无法创建文件“/site/a.htm”：Permission denied"},
        {.name = "TookItsPlace",
         .error = {.kind = TErrorKind::TookItsPlace, .path = kFile},
         .english = "Cannot create file \"/site/a.htm\". Another file took its place while it was "
                    "rewritten; nothing was changed",
         .chinese =
             "无法创建文件“/site/a.htm”：改写期间有另一个文件占据了它的位置；没有做任何修改"},
        {.name = "Changed",
         .error = {.kind = TErrorKind::Changed, .path = kFile},
         .english = "Cannot create file \"/site/a.htm\". It was written by another program while "
                    "it was rewritten; it keeps what that program wrote",
         .chinese =
             "无法创建文件“/site/a.htm”：改写期间另一个程序写入了它；它保留那个程序写入的内容"},
        {.name = "CannotWrite",
         .error = {.kind = TErrorKind::CannotWrite, .path = kFile, .errorNumber = ENOSPC},
         .english = "Stream write error on file \"/site/a.htm\". No space left on device; the "
                    "file was left unchanged",
         .chinese = "写入文件“/site/a.htm”时出错：No space left on device；文件保持原样"},
        {.name = "CannotList",
         .error = {.kind = TErrorKind::CannotList, .path = "/site/locked", .errorNumber = EACCES},
         .english = "Cannot list folder \"/site/locked\". Permission denied; it was passed over",
         .chinese = "无法列出目录“/site/locked”：Permission denied；已跳过该目录"},
        {.name = "ForeignLink",
         .error = {.kind = TErrorKind::ForeignLink,
                   .path = "/srv/www",
                   .otherPath = "/srv/www/site",
                   .name = "mallory"},
         .english = "The link \"/srv/www\" on the way to \"/srv/www/site\" belongs to mallory and "
                    "leads to a folder of another owner; it is not followed, name the real folder "
                    "instead",
         .chinese = "通往“/srv/www/site”的路径上的链接“/srv/www”属于 "
                    "mallory，并指向另一个所有者的目录；不会跟随它，请直接给出真实目录"},
        {.name = "ForeignLinkOfAUserWithoutAName",
         .error = {.kind = TErrorKind::ForeignLink,
                   .path = "/srv/www",
                   .otherPath = "/srv/www/site",
                   .number = 1234},
         .english = "The link \"/srv/www\" on the way to \"/srv/www/site\" belongs to user 1234 "
                    "and leads to a folder of another owner; it is not followed, name the real "
                    "folder instead",
         .chinese = "通往“/srv/www/site”的路径上的链接“/srv/www”属于 用户 "
                    "1234，并指向另一个所有者的目录；不会跟随它，请直接给出真实目录"},
        {.name = "CannotKeep",
         .error = {.kind = TErrorKind::CannotKeep,
                   .path = kFile,
                   .errorNumber = ENOSPC,
                   .otherPath = kRun},
         .english = "Cannot keep the old content of \"/site/a.htm\" in the undo journal "
                    "\"/state/runs/r1\". No space left on device; the run stopped before changing "
                    "the file",
         .chinese = "无法在撤销日志“/state/runs/r1”中保存“/site/a.htm”的原内容：No space left on "
                    "device；运行在修改该文件之前已停止"},
        {.name = "KeptChangedAfterRead",
         .error = {.kind = TErrorKind::KeptChangedAfterRead, .path = kFile, .otherPath = kRun},
         .english = "Cannot keep the old content of \"/site/a.htm\" in the undo journal "
                    "\"/state/runs/r1\". It changed after it was read; the run stopped before "
                    "changing the file",
         .chinese = "无法在撤销日志“/state/runs/r1”中保存“/site/"
                    "a.htm”的原内容：它在读取之后被修改了；运行在修改该文件之前已停止"},
        {.name = "KeepRecordUnrepaired",
         .error = {.kind = TErrorKind::KeepRecordUnrepaired, .path = kFile, .otherPath = kRun},
         .english = "Cannot keep the old content of \"/site/a.htm\" in the undo journal "
                    "\"/state/runs/r1\". Its record file could not be repaired after an earlier "
                    "failure; the run stopped before changing the file",
         .chinese = "无法在撤销日志“/state/runs/r1”中保存“/site/"
                    "a.htm”的原内容：之前出错后，其记录文件无法修复；运行在修改该文件之前已停止"},
        {.name = "NotACharacter",
         .error = {.kind = TErrorKind::NotACharacter,
                   .path = kFile,
                   .encoding = Encoding::Legacy,
                   .bytes = QByteArray("\x81\x20", 2),
                   .number = 17},
         .english = "Cannot convert file \"/site/a.htm\": the bytes 81 20 at byte offset 17 are no "
                    "character of code page 936; the file was left unchanged",
         .chinese = "无法转码文件“/site/a.htm”：字节偏移 17 处的字节 81 20 不是 代码页 936 "
                    "中的字符；文件保持原样"},
        {.name = "NoCode",
         .error = {.kind = TErrorKind::NoCode,
                   .path = kFile,
                   .encoding = Encoding::Legacy,
                   .number = 3,
                   .column = 5,
                   .character = U'\u00e9'},
         .english = "Cannot convert file \"/site/a.htm\": the character U+00E9 at line 3, column 5 "
                    "has no code in code page 936; the file was left unchanged",
         .chinese = "无法转码文件“/site/a.htm”：第 3 行第 5 列的字符 U+00E9 在 代码页 936 "
                    "中没有对应的编码；文件保持原样"},
        {.name = "LooksLikeSignature",
         .error = {.kind = TErrorKind::LooksLikeSignature,
                   .path = kFile,
                   .encoding = Encoding::Legacy,
                   .bytes = QByteArray("\xEF\xBB\xBF", 3)},
         .english = "Cannot convert file \"/site/a.htm\": in code page 936 its text would begin "
                    "with the bytes EF BB BF, which read back as a signature; the file was left "
                    "unchanged",
         .chinese = "无法转码文件“/site/a.htm”：以 代码页 936 写入后，内容将以字节 EF BB BF "
                    "开头，读回时会被当作签名（BOM）；文件保持原样"},
        {.name = "UnreadableRecordTheSystemFailedOn",
         .error = {.kind = TErrorKind::UnreadableRecord,
                   .path = "/state/runs/r1/info.json",
                   .errorNumber = EIO},
         .english = "The undo journal's record \"/state/runs/r1/info.json\" cannot be read: "
                    "Input/output error",
         .chinese = "无法读取撤销日志的记录“/state/runs/r1/info.json”：Input/output error"},
        {.name = "CannotRecordEndForAnotherError",
         .error = {.kind = TErrorKind::CannotRecordEnd,
                   .path = kRun,
                   .cause = std::make_shared<const TError>(
                       TError{.kind = TErrorKind::NotRegularFile, .path = "/state/runs/r1/end"})},
         .english = "Cannot record the end of the run in the undo journal \"/state/runs/r1\". "
                    "Cannot open file \"/state/runs/r1/end\". Not a regular file; what it kept is "
                    "whole, and it can be undone as a run that did not end",
         .chinese = "无法在撤销日志“/state/runs/r1”中记录运行的结束。无法打开文件“/state/runs/r1/"
                    "end”：不是普通文件；它保存的内容完整，可以作为未结束的运行撤销"},
        {.name = "RecordMissing",
         .error = {.kind = TErrorKind::RecordMissing,
                   .path = "/state/runs/r1/run.json",
                   .errorNumber = ENOENT},
         .english = "The undo journal's record \"/state/runs/r1/run.json\" cannot be read: it is "
                    "missing",
         .chinese = "无法读取撤销日志的记录“/state/runs/r1/run.json”：它不存在"},
        {.name = "RecordDamaged",
         .error = {.kind = TErrorKind::RecordDamaged, .path = "/state/runs/r1/run.json"},
         .english = "The undo journal's record \"/state/runs/r1/run.json\" cannot be read: it is "
                    "damaged",
         .chinese = "无法读取撤销日志的记录“/state/runs/r1/run.json”：它已损坏"},
        {.name = "JournalCannotCreate",
         .error = {.kind = TErrorKind::JournalCannotCreate, .path = kRun, .errorNumber = EACCES},
         .english = "Cannot create the undo journal \"/state/runs/r1\". Permission denied",
         .chinese = "无法创建撤销日志“/state/runs/r1”：Permission denied"},
        {.name = "JournalUnreadable",
         .error = {.kind = TErrorKind::JournalUnreadable,
                   .path = "/state/runs",
                   .errorNumber = EACCES},
         .english = "Cannot read the undo journal \"/state/runs\": Permission denied",
         .chinese = "无法读取撤销日志“/state/runs”：Permission denied"},
        {.name = "JournalOfAnotherOwner",
         .error = {.kind = TErrorKind::JournalOfAnotherOwner,
                   .path = "/state/runs",
                   .otherPath = "/state",
                   .name = "mallory",
                   .number = 1001,
                   .otherNumber = 1000},
         .english = "The undo journal \"/state/runs\" is not used: the folder \"/state\" belongs "
                    "to mallory, not to user 1000; nothing was changed",
         .chinese = "不使用撤销日志“/state/runs”：目录“/state”属于 mallory，而不是 用户 "
                    "1000；没有修改任何文件"},
        {.name = "JournalOfAnUnknownOwner",
         .error = {.kind = TErrorKind::JournalOfAnotherOwner,
                   .path = "/state/runs",
                   .otherPath = "/state",
                   .otherName = "alice",
                   .number = -1},
         .english = "The undo journal \"/state/runs\" is not used: the folder \"/state\" belongs "
                    "to an unknown user, not to alice; nothing was changed",
         .chinese = "不使用撤销日志“/state/runs”：目录“/state”属于 未知用户，而不是 "
                    "alice；没有修改任何文件"},
        {.name = "JournalWritableByOthers",
         .error = {.kind = TErrorKind::JournalWritableByOthers,
                   .path = "/state/runs",
                   .otherPath = "/state"},
         .english = "The undo journal \"/state/runs\" is not used: others than its owner may write "
                    "the folder \"/state\"; nothing was changed",
         .chinese = "不使用撤销日志“/state/runs”：除所有者外其他人也可写入目录“/"
                    "state”；没有修改任何文件"},
        {.name = "JournalFolderIsLink",
         .error = {.kind = TErrorKind::JournalFolderIsLink,
                   .path = "/state/runs",
                   .otherPath = "/state"},
         .english = "The undo journal \"/state/runs\" is not used: the folder \"/state\" is a "
                    "link or a junction, which the journal does not follow; nothing was changed",
         .chinese = "不使用撤销日志“/state/runs”：目录“/"
                    "state”是符号链接或目录联接，撤销日志不跟随它；没有修改任何文件"},
        {.name = "NoRun",
         .error = {.kind = TErrorKind::NoRun, .path = "/state/runs", .name = "r9"},
         .english = "There is no run \"r9\" in the undo journal \"/state/runs\"",
         .chinese = "撤销日志“/state/runs”中没有运行记录“r9”"},
        {.name = "RunInUse",
         .error = {.kind = TErrorKind::RunInUse, .name = "r1"},
         .english = "The run r1 is still going on or being undone; it can be undone once that has "
                    "ended",
         .chinese = "运行 r1 仍在进行或正在撤销；等它结束后才能撤销"},
        {.name = "RunWithoutFolder",
         .error = {.kind = TErrorKind::RunWithoutFolder, .name = "r1"},
         .english = "The run r1 did not record which folder it worked in; it cannot be undone "
                    "safely",
         .chinese = "运行 r1 没有记录它处理的是哪个目录；无法安全撤销"},
        {.name = "RunFolderReplaced",
         .error = {.kind = TErrorKind::RunFolderReplaced, .path = "/site", .name = "r1"},
         .english = "The folder \"/site\" is no longer the folder the run r1 worked in; nothing "
                    "was put back",
         .chinese = "目录“/site”已不是运行 r1 当时处理的目录；没有恢复任何文件"},
        {.name = "CutTooLong",
         .error = {.kind = TErrorKind::CutTooLong, .path = kFile, .number = 4096},
         .english = "The link in \"/site/a.htm\" was not cut: from its \"<a\" to the end of the "
                    "last line are more than 4096 bytes, more than a planted link takes; the file "
                    "was left unchanged",
         .chinese = "未删除“/site/a.htm”中的链接：从其“<a”到最后一行末尾超过 4096 "
                    "字节，比植入的链接长得多；文件保持原样"},
        {.name = "BadByteCount",
         .error = {.kind = TErrorKind::BadByteCount, .name = "TARSK_KEEP_BYTES", .otherName = "1X"},
         .english = "TARSK_KEEP_BYTES must be a number of bytes, or of K, M, G or T bytes when "
                    "followed by that letter, not \"1X\"",
         .chinese = "TARSK_KEEP_BYTES 必须是字节数（后跟 K、M、G 或 T 时以该单位计），而不是“1X”"},
        {.name = "BadRunCount",
         .error = {.kind = TErrorKind::BadRunCount, .name = "TARSK_KEEP_RUNS", .otherName = "0"},
         .english = "TARSK_KEEP_RUNS must be a whole number of runs, at least 1, not \"0\"",
         .chinese = "TARSK_KEEP_RUNS 必须是运行次数，至少为 1 的整数，而不是“0”"},
        {.name = "CutNoPlaceToStart",
         .error = {.kind = TErrorKind::CutNoPlaceToStart, .path = kFile},
         .english = "The links planted in \"/site/a.htm\" were not cut: its end holds no place "
                    "where reading can start; the file was left "
                    "unchanged",
         .chinese = "“/site/a.htm”中的黑链没有斩除：其末尾没有可以开始读取的位置；文件保持原样"},
        {.name = "CutNotTheRanges",
         .error = {.kind = TErrorKind::CutNotTheRanges, .path = kFile},
         .english = "The links planted in \"/site/a.htm\" were not cut: The new text is not the "
                    "old one less exactly the cut ranges.; the file was left "
                    "unchanged",
         .chinese =
             "“/site/a.htm”中的黑链没有斩除：新内容并不恰好是原内容去掉斩除的部分。；文件保持原样"},
        {.name = "CutUnbalancesPhpTags",
         .error = {.kind = TErrorKind::CutUnbalancesPhpTags,
                   .path = kFile,
                   .number = 10,
                   .otherNumber = 42},
         .english = "The links planted in \"/site/a.htm\" were not cut: Cutting 10-42 would leave "
                    "the page's PHP tags unbalanced.; the file was left "
                    "unchanged",
         .chinese =
             "“/site/a.htm”中的黑链没有斩除：斩除 10-42 会使网页的 PHP 标记不配对。；文件保持原样"},
        {.name = "CutUnbalancesDoubleQuotes",
         .error = {.kind = TErrorKind::CutUnbalancesDoubleQuotes,
                   .path = kFile,
                   .number = 10,
                   .otherNumber = 42},
         .english = "The links planted in \"/site/a.htm\" were not cut: Cutting 10-42 would leave "
                    "the page's double quotes unbalanced.; the file was left "
                    "unchanged",
         .chinese =
             "“/site/a.htm”中的黑链没有斩除：斩除 10-42 会使网页的双引号不配对。；文件保持原样"},
        {.name = "CutUnbalancesSingleQuotes",
         .error = {.kind = TErrorKind::CutUnbalancesSingleQuotes,
                   .path = kFile,
                   .number = 10,
                   .otherNumber = 42},
         .english = "The links planted in \"/site/a.htm\" were not cut: Cutting 10-42 would leave "
                    "the page's single quotes unbalanced.; the file was left "
                    "unchanged",
         .chinese =
             "“/site/a.htm”中的黑链没有斩除：斩除 10-42 会使网页的单引号不配对。；文件保持原样"},
        {.name = "CutUnbalancesParentheses",
         .error = {.kind = TErrorKind::CutUnbalancesParentheses,
                   .path = kFile,
                   .number = 10,
                   .otherNumber = 42},
         .english = "The links planted in \"/site/a.htm\" were not cut: Cutting 10-42 would leave "
                    "the page's parentheses unbalanced.; the file was left "
                    "unchanged",
         .chinese =
             "“/site/a.htm”中的黑链没有斩除：斩除 10-42 会使网页的圆括号不配对。；文件保持原样"},
        {.name = "CutUnbalancesAngleBrackets",
         .error = {.kind = TErrorKind::CutUnbalancesAngleBrackets,
                   .path = kFile,
                   .number = 10,
                   .otherNumber = 42},
         .english = "The links planted in \"/site/a.htm\" were not cut: Cutting 10-42 would leave "
                    "the page's angle brackets unbalanced.; the file was left "
                    "unchanged",
         .chinese =
             "“/site/a.htm”中的黑链没有斩除：斩除 10-42 会使网页的尖括号不配对。；文件保持原样"},
        {.name = "CutEmptiesAnElement",
         .error = {.kind = TErrorKind::CutEmptiesAnElement,
                   .path = kFile,
                   .number = 10,
                   .otherNumber = 42},
         .english = "The links planted in \"/site/a.htm\" were not cut: Cutting 10-42 would leave "
                    "an emptied element.; the file was left "
                    "unchanged",
         .chinese =
             "“/site/a.htm”中的黑链没有斩除：斩除 10-42 会留下一个被掏空的元素。；文件保持原样"},
        {.name = "CutLeavesTheLinks",
         .error = {.kind = TErrorKind::CutLeavesTheLinks,
                   .path = kFile,
                   .name = "spam.example, x.example"},
         .english = "The links planted in \"/site/a.htm\" were not cut: After the cut the page "
                    "still holds the links cut (spam.example, x.example).; the file was left "
                    "unchanged",
         .chinese = "“/site/a.htm”中的黑链没有斩除：斩除之后网页中仍有被斩除的链接（spam.example, "
                    "x.example）。；文件保持原样"},
        {.name = "CutLeavesTheHosts",
         .error = {.kind = TErrorKind::CutLeavesTheHosts, .path = kFile, .name = "spam.example"},
         .english = "The links planted in \"/site/a.htm\" were not cut: After the cut the page "
                    "still links the hosts cut (spam.example).; the file was left "
                    "unchanged",
         .chinese = "“/site/"
                    "a.htm”中的黑链没有斩除：斩除之后网页仍链接被斩除的主机（spam."
                    "example）。；文件保持原样"},
        {.name = "Worded",
         .error = {.kind = TErrorKind::Worded, .sentence = "made below"},
         .english = "made below",
         .chinese = "made below"},
    };
}

// Gives the tests below a common way to switch to Chinese. It installs nothing by itself, so each
// test starts in English and has to ask for the translation where it wants it.
class Wording : public testing::Test {
protected:
    // The program's Chinese texts, as the faces install them.
    static void SpeakChinese(QTranslator &chinese) {
        // The path of the compiled translation is set by the build through a macro. A failed
        // ASSERT leaves only this function, not the test that called it, so the test goes on
        // without a translation and its Chinese comparisons fail after this one.
        ASSERT_TRUE(chinese.load(QStringLiteral(TARSK_CHINESE_TEXTS)));
        // The application does not take ownership of the translator. The caller's object must
        // therefore live for as long as Chinese is wanted, which is why it is passed in by
        // reference and not made here.
        QCoreApplication::installTranslator(&chinese);
    }
};

// Without a translator, the default wording and the wording for scripts must be the same sentence.
// The test relies on no translation being installed while it runs.
TEST_F(Wording, EveryKindOfErrorIsASentenceInEnglish) {
    for (const WordedCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        // Converted to std::string, so that EXPECT_EQ compares the text itself with the literal,
        // as UTF-8, and prints it readably on failure. Two plain char pointers would be compared
        // by address.
        EXPECT_EQ(Sentence(c.error).toStdString(), c.english);
        EXPECT_EQ(Sentence(c.error, TWording::English).toStdString(), c.english);
    }
}

// The counterpart with the translation installed: the default wording now follows it, while a
// sentence asked for in TWording::English must stay exactly as in the test above. Scripts that
// read the output therefore see the same text in whatever language the user works.
TEST_F(Wording, EveryKindOfErrorIsASentenceInChineseButForScripts) {
    QTranslator chinese;
    SpeakChinese(chinese);
    for (const WordedCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        // The error in the row is the same object that gives the English text in the next check.
        // The language is chosen when the sentence is made, not when the error is, so an error can
        // be worded more than once and in both languages.
        EXPECT_EQ(Sentence(c.error).toStdString(), c.chinese);
        EXPECT_EQ(Sentence(c.error, TWording::English).toStdString(), c.english);
    }
    // Removed while the translator still exists, so the test ends in English as it began.
    QCoreApplication::removeTranslator(&chinese);
}

// The table holds every kind: a kind added without its sentence fails here.
TEST_F(Wording, TheTableHoldsEveryKind) {
    // A set, because a kind may have more than one row. ForeignLink and JournalOfAnotherOwner each
    // stand in the table twice and count once, so the 46 rows give 44 kinds.
    std::set<TErrorKind> kinds;
    for (const WordedCase &c : Cases())
        kinds.insert(c.error.kind);
    // This works because Worded is taken as the last kind and the values are taken to run from 0
    // without gaps, so its value plus one is the number of kinds. With 44 kinds in the table,
    // Worded has to be 43. A new kind belongs before Worded: it then raises the number on the
    // right, and the test fails until the table has a row for it.
    EXPECT_EQ(kinds.size(), std::size_t(TErrorKind::Worded) + 1);
}

// What an undo did with each file, and how a journal is damaged, in both
// languages; for scripts always in English.
struct StepCase {
    TUndoOutcome outcome;
    // In a dry run nothing is written, and the sentence has to say so: a Restored step reads
    // "Would put back" and not "Put back". The other outcomes are listed for a real run only.
    bool dryRun;
    const char *english;
    const char *chinese;
};

// Goes through the outcomes twice, first in English and then in Chinese, and asks for the scripts'
// wording in both rounds. A failed step is left out of the table and checked at the end, because
// it needs an error of its own.
TEST_F(Wording, EveryUndoStepIsASentenceNamingTheFile) {
    const std::vector<StepCase> cases = {
        {TUndoOutcome::Restored, false, "Put back \"/site/a.htm\"", "已还原“/site/a.htm”"},
        {TUndoOutcome::Restored, true, "Would put back \"/site/a.htm\"", "将还原“/site/a.htm”"},
        {TUndoOutcome::AlreadyAsBefore, false, "\"/site/a.htm\" already holds its old content",
         "\"/site/a.htm\" already holds its old content"},
        {TUndoOutcome::ChangedSince, false, "\"/site/a.htm\" was changed after the run; left alone",
         "“/site/a.htm”在运行之后又被修改过；不做处理"},
        {TUndoOutcome::Missing, false, "\"/site/a.htm\" is gone; left alone",
         "“/site/a.htm”已不存在；不做处理"},
        {TUndoOutcome::Outside, false,
         "\"/site/a.htm\" does not lie inside the folder of the run; refused",
         "“/site/a.htm”不在这次运行的目录之内；拒绝处理"},
        {TUndoOutcome::KeptDamaged, false,
         "The journal's copy of the old content of \"/site/a.htm\" is missing or damaged; left "
         "alone",
         "日志中“/site/a.htm”原内容的副本丢失或已损坏；不做处理"},
    };
    // Declared outside the loop, as it is installed in the second round and has to stay alive
    // until it is removed after the loop.
    QTranslator chinese;
    // The order matters: false comes first, so the English round is over before the translation is
    // installed. The other way round, the default wording would still be Chinese in the second
    // round.
    for (const bool inChinese : {false, true}) {
        if (inChinese)
            SpeakChinese(chinese);
        for (const StepCase &c : cases) {
            const TUndoStep step{kFile, c.outcome};
            SCOPED_TRACE(c.english);
            // The default wording follows the translation, so the expected text changes with the
            // round. The check after it expects the English text in both rounds.
            EXPECT_EQ(StepSentence(step, c.dryRun).toStdString(),
                      inChinese ? c.chinese : c.english);
            EXPECT_EQ(StepSentence(step, c.dryRun, TWording::English).toStdString(), c.english);
        }
    }
    // Has to come before the failed step below, whose sentence is asked for in the default wording
    // and expected in English.
    QCoreApplication::removeTranslator(&chinese);
    // A failed step carries the error that stopped it, and its sentence is exactly that error's
    // sentence, with nothing added about the undo. The outcomes in the table carry no error and
    // are worded from the path and the outcome alone.
    const TUndoStep failed{kFile, TUndoOutcome::Failed,
                           TError{.kind = TErrorKind::NotRegularFile, .path = kFile}};
    EXPECT_EQ(StepSentence(failed, false).toStdString(),
              "Cannot open file \"/site/a.htm\". Not a regular file");
}

// Each kind of damage uses its own counts. The test words two kinds in English, then installs the
// translation and words others, one of them for scripts while Chinese is still in force.
TEST_F(Wording, AJournalsDamageIsASentenceAndNoneIsNone) {
    using Kind = TJournalDamage::Kind;
    // files is how many files the run changed and sound how many records can be read: 5 and 3 give
    // "changed 5 files and the records of 3 of them can be read". The sentence does not print the
    // difference; it speaks of "the others".
    const TJournalDamage lost{
        .kind = Kind::RecordsLost, .run = "r1", .files = 5, .sound = 3, .damaged = 0};
    // Here only the number of damaged lines is known to the sentence: 2 gives "2 of its lines are
    // no record". The counts of files are left unset and do not appear.
    const TJournalDamage lines{.kind = Kind::LinesNoRecords, .run = "r1", .damaged = 2};
    // A damage made with defaults means that there is none, and gives an empty text, so a caller
    // can tell from the sentence alone whether there is something to report.
    EXPECT_EQ(DamageSentence({}), "");
    EXPECT_EQ(DamageSentence(lost).toStdString(),
              "The journal of the run r1 is damaged: the run changed 5 files and the records of 3 "
              "of them can be read; the others were left alone");
    EXPECT_EQ(DamageSentence(lines).toStdString(),
              "The journal of the run r1 is damaged: 2 of its lines are no record; only the files "
              "of the records that can be read were undone");
    QTranslator chinese;
    SpeakChinese(chinese);
    // The same object as in the English check above, worded again after the translation was
    // installed. Both counts must reach the Chinese sentence in their right places.
    EXPECT_EQ(DamageSentence(lost).toStdString(),
              "运行 r1 的日志已损坏：这次运行修改了 5 个文件，其中 3 个的记录可读；其余的保持不动");
    // When the record of the run's end cannot be read, the number of changed files is unknown. The
    // sentence says so and gives no count, which is why the damage is built from a kind and a run
    // only.
    EXPECT_EQ(
        DamageSentence({.kind = Kind::EndUnreadable, .run = "r1"}).toStdString(),
        "运行 r1 "
        "的日志已损坏：无法读取它结束时的记录，不知道它修改了多少个文件；只撤销了记录可读的文件");
    // Asked for in English while the translator is still installed, so this also shows that the
    // fixed wording wins over the translation.
    EXPECT_EQ(DamageSentence({.kind = Kind::Altered, .run = "r1"}, TWording::English).toStdString(),
              "The journal of the run r1 is damaged: its records are not as the run wrote them; "
              "their files were undone only where each still holds what its record says the run "
              "wrote");
    QCoreApplication::removeTranslator(&chinese);
}

// What a conversion says besides its encodings, each thing joined, in both
// languages; nothing where there is nothing to say.
TEST_F(Wording, AConversionsNotesAreSaidTogether) {
    // A conversion with its defaults has nothing to note, which gives an empty text. The notes are
    // then switched on one after the other in the same object, so the second sentence holds both.
    TConversionOutcome conversion;
    EXPECT_EQ(NoteSentence(conversion), "");
    // The limit itself is stored, not just the fact that the file was too large, because the note
    // names it: 8 gives "over 8 MiB".
    conversion.declarationsPassedOverMiB = 8;
    EXPECT_EQ(NoteSentence(conversion).toStdString(),
              "charset declarations not looked at: the file is over 8 MiB");
    // Set second but said first. The order of the notes is fixed by the wording and does not
    // follow the order in which the fields were set; the two are joined by "; ".
    conversion.phpWithoutSignature = true;
    const std::string english = "written without a signature: PHP would print it before any "
                                "header; charset declarations not looked at: the file is over 8 "
                                "MiB";
    EXPECT_EQ(NoteSentence(conversion).toStdString(), english);
    QTranslator chinese;
    SpeakChinese(chinese);
    // The joining "; " is the same in both languages, so it stands in its ASCII form between the
    // two Chinese notes.
    EXPECT_EQ(
        NoteSentence(conversion).toStdString(),
        "写入时不带签名：PHP 会在所有 header 之前把签名输出; 没有检查字符集声明：文件超过 8 MiB");
    // The translation is still installed here, and the result must be the very text compared
    // before it was.
    EXPECT_EQ(NoteSentence(conversion, TWording::English).toStdString(), english);
    QCoreApplication::removeTranslator(&chinese);
}

// A plain TEST, since it never switches the language; it expects the English names and so needs to
// run without a translation installed. The name for the legacy encoding is what the conversion
// errors in the table above put into their sentences, as in "no character of code page 936". A
// change to it has to be made in those rows too.
TEST(EncodingName, SaysWhatTheUserReads) {
    EXPECT_EQ(EncodingName(Encoding::Legacy), "code page 936");
    EXPECT_EQ(EncodingName(Encoding::Utf8), "UTF-8");
}

} // namespace
