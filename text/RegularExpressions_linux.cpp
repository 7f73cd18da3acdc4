/*
 * Changes nothing, so a QT_ENABLE_REGEXP_JIT already set in the environment still counts.
 */
#include "text/RegularExpressions.h"

void ChooseRegularExpressionMatcher() {}
