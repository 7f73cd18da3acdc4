// Where the journal lies on Windows: the user's local application data, which
// a roaming profile does not carry to another machine; the old bytes kept
// there are of this machine's files.
#include "settings/JournalEnvironment.h"

#include <QDir>

#include <shlobj.h>

namespace {

TPath LocalApplicationData() {
    const TPath named = PathFromText(qEnvironmentVariable("LOCALAPPDATA"));
    if (named.is_absolute())
        return named;
    wchar_t *known = nullptr;
    const HRESULT found =
        ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known);
    const TPath path = SUCCEEDED(found) && known ? TPath(known) : TPath();
    ::CoTaskMemFree(known); // the system's buffer, given even on a failure
    if (path.is_absolute())
        return path;
    return PathFromText(QDir::homePath()) / L"AppData" / L"Local";
}

} // namespace

TPath JournalFolderFromEnvironment() {
    return LocalApplicationData() / L"tarsk" / L"runs";
}
