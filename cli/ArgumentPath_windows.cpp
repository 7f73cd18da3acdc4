#include "cli/ArgumentPath.h"

TPath ArgumentPath(const QString &argument, const TSystemArguments &) {
    return PathFromText(argument);
}
