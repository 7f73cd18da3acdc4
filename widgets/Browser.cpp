#include "widgets/Browser.h"

#include <QDesktopServices>
#include <QUrl>

void OpenInBrowser(const QString &address) {
    QDesktopServices::openUrl(QUrl(address));
}
