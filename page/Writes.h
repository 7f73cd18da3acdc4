#pragma once

#include "page/Scan.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Statements that write markup into a page: a script's document.write and
// document.writeln, PHP's echo, print and printf, however their strings are
// built (literals joined, escapes, heredocs and nowdocs, variables assigned
// from literals in the statements before).

enum class WriteLanguage { Script, Php };

// One statement of a run: where it stands and what it writes (nothing for
// an assignment of a string that a later write outputs).
struct TWrite {
    TSpan span;
    QString written;
    bool writes = false; // a write, not an assignment
    QString assigns;     // the variable an assignment assigns
    QStringList reads;   // the variables it reads
};

// What the code [from, to) writes when it holds nothing but such statements,
// at least one write among them: a <script> element's or a <?php ?> block's
// code. None when anything else stands there.
std::optional<QString> WrittenByStatements(QStringView text, qsizetype from, qsizetype to,
                                           WriteLanguage language);

// What stands right before the first statement of a run.
enum class CodeBefore {
    Nothing,  // the code starts with the run
    Comments, // nothing but comments
    Code,     // a statement of other code, ended by ";" or "}"
};

// The write statements, with the assignments they read, that end the code in
// [from, end of `text`), in order. PHP code is read as PHP reads it from
// `codeFrom` (`from` when -1), where its code starts. None when the code does
// not end with a write, or when its first statement does not stand where a
// statement can start.
struct TTrailingWrites {
    std::vector<TWrite> statements;
    CodeBefore before = CodeBefore::Nothing;
};
std::optional<TTrailingWrites> TrailingWrites(QStringView text, qsizetype from,
                                              WriteLanguage language, qsizetype codeFrom = -1);
