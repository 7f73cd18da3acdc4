#pragma once

#include "fs/Paths.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <set>
#include <vector>

// The command line as its users meet it: the built program (TARSK_PROGRAM) run
// as a process, its exit status, standard output and standard error.

struct Ran {
    int status = -1;
    QString out;
    QString err;
};

// A path as an argument.
QString Text(const TPath &path);

Ran RunProgram(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment);

// The environment `tarsk` runs in: the test's own without a display, and the
// language of its messages given by LANG alone, "C" (English) unless a test
// asks for another.
QProcessEnvironment TarskEnvironment(const QString &lang = QStringLiteral("C"));

// `tarsk` with `arguments`, in that environment unless told another.
Ran Tarsk(const QStringList &arguments,
          const QProcessEnvironment &environment = TarskEnvironment());

// Every line of a JSON Lines report, each of which must be one object.
std::vector<QJsonObject> JsonLines(const QString &out);

// The objects of the visited files, those of the link sets the cut found,
// and the summary, which must come last.
struct JsonReport {
    std::vector<QJsonObject> files;
    std::vector<QJsonObject> linkSets;
    QJsonObject summary;
};
JsonReport ParseReport(const QString &out);

// The paths of the files whose outcome is `outcome`.
std::set<QString> PathsWith(const JsonReport &report, const QString &outcome);
