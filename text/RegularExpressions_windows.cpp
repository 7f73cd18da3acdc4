#include "text/RegularExpressions.h"

#include <QByteArray>

// Qt reads this once, as it compiles the process's first expression.
void ChooseRegularExpressionMatcher() {
    qputenv("QT_ENABLE_REGEXP_JIT", QByteArrayLiteral("0"));
}
