#pragma once

#include <QString>

// The system's own texts of errors, which close many of our sentences, in
// English: what the English messages around them need.
void SystemTextsInEnglish();

// The system's text for an error number in English, whatever the language
// of the process's messages, trimmed as SystemErrorText trims it.
QString EnglishSystemErrorText(int errorNumber);
