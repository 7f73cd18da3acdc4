/*
 * Gives the fuzz targets one window and one scratch file, which a target fills, lets a job rewrite
 * and then reads back to compare. LLVMFuzzerInitialize has to run first: the window needs the
 * application object, and the file's path comes from the folder made there. A broken property
 * aborts the process, so libFuzzer reports it as a crash.
 */
#include "FuzzSupport.h"

#include "Unit1.h"
#include "fs/Errors.h"
#include "journal/Retention.h"
#include "widgets/Application.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

QTemporaryDir *scratchFolder = nullptr;

} // namespace

// Every target gets the application object, on the offscreen platform, and
// the scratch folder before its first input.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // Qt reads the platform while the application object is constructed, so this has to come
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Both live as long as the process: libFuzzer ends it with exit().
    new TApplication(*argc, *argv);
    scratchFolder = new QTemporaryDir;
    Check(scratchFolder->isValid(), "the scratch folder was made");
    // The undo journal of the runs goes there too, not to the user's.
    qputenv("XDG_STATE_HOME", (scratchFolder->path() + "/state").toLocal8Bit());
    return 0;
}

TForm1 &Window() {
    // Never destroyed, so what one input sets on the window, such as a checked radio button, is
    // still set for the next.
    static TForm1 *form = new TForm1;
    return *form;
}

void EndOfWindowJob() {
    WaitForPruning();
}

const TPath &ScratchFile() {
    // Built on the first call and then kept; scratchFolder must be set by then.
    static const TPath file = TPath(scratchFolder->path().toStdString()) / "page.htm";
    return file;
}

void WriteScratch(QByteArrayView bytes) {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), bytes.size());
    Check(out.good(), "the scratch file was written");
}

QByteArray ReadScratch() {
    std::ifstream in(ScratchFile(), std::ios::binary);
    return QByteArray::fromStdString(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

void Check(bool holds, const char *what, const char *file, int line) {
    if (holds)
        return;
    std::fprintf(stderr, "property broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

QStringList LinesOf(const TLineList &lines) {
    QStringList list;
    for (qsizetype i = 0; i < lines.Count(); ++i)
        list << lines[i].toString();
    return list;
}

QStringList ExactLines(QByteArrayView bytes, Encoding encoding) {
    const TLineList lines(DecodeFileText(bytes, encoding, 0));
    // Checked before the lines are returned, so that a lossy decoding cannot pass for a match.
    Check(!Refused([&] { lines.RequireExact(ScratchFile()); }), "what was written decodes exactly");
    return LinesOf(lines);
}

QString TextOfLines(const QStringList &lines) {
    QString text;
    // The last line gets its CR LF too: "a" and "" give "a\r\n\r\n", and no lines give empty text.
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

bool CannotBeWrittenExactly(const QStringList &lines, Encoding target) {
    const Encoded encoded = Encode(TextOfLines(lines), target);
    if (encoded.badIndex)
        return true;
    // Behind that signature the text's own first bytes cannot be taken for one.
    if (target == Encoding::Utf8) // written after its own signature
        return false;
    const QByteArray &bytes = encoded.bytes;
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") ||
           bytes.startsWith("\xFE\xFF");
}
