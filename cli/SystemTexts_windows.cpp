// The C runtime's texts of errors are English whatever the user's language.
#include "cli/SystemTexts.h"

void SystemTextsInEnglish() {}
