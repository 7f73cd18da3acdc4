#pragma once

// How the faces word what the layers below hand them as data: an error
// (fs/Errors.h) as the sentence the user reads, an encoding by its name.
// Below both faces, so that the window and the command line say the same;
// the only place an error becomes a sentence.

#include "fs/Errors.h"
#include "jobs/ConversionOutcome.h"
#include "jobs/PlantedCut.h"
#include "journal/Undo.h"
#include "page/CutCheck.h"
#include "text/CodePage.h"

#include <QString>

// The language a sentence is worded in: the user's (the translators
// installed, settings/Language.h), or English for output written for
// scripts, whatever the user's language.
enum class TWording { UserLanguage, English };

// The sentence of `error`, naming the file, what failed and where.
QString Sentence(const TError &error, TWording wording = TWording::UserLanguage);
QString Sentence(const EPlatformError &error, TWording wording = TWording::UserLanguage);

// What became of a file an undo met (a dry one: `dryRun`), naming the file;
// its error's sentence where it failed.
QString StepSentence(const TUndoStep &step, bool dryRun, TWording wording = TWording::UserLanguage);
// How a run's journal is damaged; empty where it is not.
QString DamageSentence(const TJournalDamage &damage, TWording wording = TWording::UserLanguage);

// Why a cut failed its check (page/CutCheck.h), the check's own sentence;
// empty where it passed.
QString CheckSentence(const TCheck &check, TWording wording = TWording::UserLanguage);

// What the user should know of a file converted besides its encodings,
// each thing said joined by "; "; empty where there is nothing.
QString NoteSentence(const TConversionOutcome &conversion,
                     TWording wording = TWording::UserLanguage);

// An encoding as the user reads it: "UTF-8", "code page 936".
QString EncodingName(Encoding encoding, TWording wording = TWording::UserLanguage);
