// The C runtime's texts of errors are English whatever the user's language.
#include "settings/SystemTexts.h"

void SystemTextsInEnglish() {}
