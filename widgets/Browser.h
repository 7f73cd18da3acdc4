#pragma once

#include <QString>

// Opens `address` in the user's default web browser, without a shell. Whether
// a browser could be started is not reported.
void OpenInBrowser(const QString &address);
