#pragma once

// What the fuzz targets share: the window the jobs belong to, a scratch file
// for inputs that must lie on disk, and checks that stop the run so that a
// broken property is reported like a crash, with the input that broke it.

#include "fs/Errors.h"
#include "textfiles/TextFile.h"

#include <QStringList>

class TForm1;

// The one window, made on first use.
TForm1 &Window();
// After a job of the window: waits until the old runs its journal removes
// on a thread of their own are gone, so that an input's every allocation is
// freed before libFuzzer looks for leaks, and no input's work runs into the
// next one's.
void EndOfWindowJob();

// The scratch file and its bytes. Written and read here with the standard
// library, so that the code under test is not trusted to set up its own input.
const TPath &ScratchFile();
void WriteScratch(QByteArrayView bytes);
QByteArray ReadScratch();

// (clang 14 with this standard library has no std::source_location yet.)
void Check(bool holds, const char *what, const char *file = __builtin_FILE(),
           int line = __builtin_LINE());

// The lines as strings, to compare two lists.
QStringList LinesOf(const TLineList &lines);

// The lines `bytes` hold when decoded exactly in `encoding`; stops the run
// when the bytes are no exact text of that encoding.
QStringList ExactLines(QByteArrayView bytes, Encoding encoding);

// Every line followed by CR LF: the text a job writes for these lines.
QString TextOfLines(const QStringList &lines);

// True when writing `lines` in `target` cannot be exact: a character has no
// code there, or (without a signature) the bytes would begin like a signature
// and read back as other text. Only then may a rewrite be refused.
bool CannotBeWrittenExactly(const QStringList &lines, Encoding target);

// True when `action` raises EConvertError, the error of a refused rewrite.
template <class Action> bool Refused(Action action) {
    try {
        action();
    } catch (const EConvertError &) {
        return true;
    }
    return false;
}
