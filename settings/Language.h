#pragma once

#include <QStringList>

// The language the program's messages are shown in, chosen by the faces from
// the environment and handed to Qt's translators, which the faces' messages
// pass through (settings/Wording.h words what the layers below hand up).

// The languages the environment asks for, the most wanted first, as gettext
// reads them: the list in LANGUAGE, then the first of LC_ALL, LC_MESSAGES
// and LANG that is set. LANGUAGE is passed over when that locale is C or
// POSIX, so that "LC_ALL=C" keeps asking for English as it does of every
// other program.
QStringList MessageLanguagesFromEnvironment();

// Shows messages in the first of `languages` the program carries a
// translation of (Simplified Chinese, and Qt's own texts with it); English
// when it carries none of them. Needs the application object.
void SpeakLanguage(const QStringList &languages);
