#pragma once

#include <QString>

// The system's text for an error number in English, whatever the language
// of the process's messages, trimmed as SystemErrorText trims it.
QString EnglishSystemErrorText(int errorNumber);
