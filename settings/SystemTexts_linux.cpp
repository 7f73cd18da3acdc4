// The C library takes the texts of errors from the messages' locale.
#include "settings/SystemTexts.h"

#include <clocale>

void SystemTextsInEnglish() {
    std::setlocale(LC_MESSAGES, "C");
}
