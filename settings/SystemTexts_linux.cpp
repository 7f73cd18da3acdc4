// The C library takes the texts of errors from the messages' locale.
#include "settings/SystemTexts.h"

#include "fs/Errors.h"

#include <clocale>
#include <cstring>
#include <locale.h>

void SystemTextsInEnglish() {
    std::setlocale(LC_MESSAGES, "C");
}

QString EnglishSystemErrorText(int errorNumber) {
    static const locale_t english = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return TrimmedSystemText(QString::fromLocal8Bit(::strerror_l(errorNumber, english)));
}
