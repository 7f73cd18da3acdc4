// The C runtime's texts of errors are English whatever the user's language.
#include "settings/SystemTexts.h"

#include "fs/Errors.h"

void SystemTextsInEnglish() {}

QString EnglishSystemErrorText(int errorNumber) {
    return SystemErrorText(errorNumber);
}
