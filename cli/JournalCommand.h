#pragma once

#include "cli/Command.h"

#include <QCommandLineParser>
#include <QJsonObject>

// A command over the undo journal: its own options, at most one RUN, and
// errors that are no file's on standard error with status 1. With --json it
// speaks English.
int RunJournalCommand(const TCommand &command, const QStringList &arguments,
                      const QString &description, QList<QCommandLineOption> (*options)(),
                      int (*run)(const QCommandLineParser &, QTextStream &));

// --json, which the journal's commands share (made when asked for, once the
// language is chosen).
QCommandLineOption JournalJsonOption();
// One JSON Lines object.
void PrintJson(QTextStream &out, const QJsonObject &object);
