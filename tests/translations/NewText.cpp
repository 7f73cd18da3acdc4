// Not built: a source as a developer leaves it who adds a message and forgets
// its translation, which the translation check must name.
#include <QCoreApplication>

QString NewText() {
    return QCoreApplication::translate("Report", "A sentence added without its translation");
}
