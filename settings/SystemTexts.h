#pragma once

// The system's own texts of errors, which close many of our sentences, in
// English: what the English messages around them need.
void SystemTextsInEnglish();
