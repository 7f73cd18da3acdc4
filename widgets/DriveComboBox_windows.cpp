#include "widgets/DriveComboBox.h"

#include <QDir>
#include <QStorageInfo>

#include <windows.h>
#include <winnetwk.h>

#include <algorithm>
#include <string>

namespace {

// Asked of a drive without its medium (an empty card reader or DVD drive),
// the system would put up a box asking for one; with this it just fails.
class TNoMediumBox {
public:
    TNoMediumBox() {
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_);
    }
    ~TNoMediumBox() { SetThreadErrorMode(previous_, nullptr); }
    TNoMediumBox(const TNoMediumBox &) = delete;
    TNoMediumBox &operator=(const TNoMediumBox &) = delete;

private:
    DWORD previous_ = 0;
};

// "D:/" and the like: a drive, not a folder a volume is mounted on or a share.
bool IsDriveRoot(const QString &root) {
    return root.size() == 3 && root[0].isLetter() && root[1] == u':' && root[2] == u'/';
}

// The root as the volume functions take it, with the separator at its end.
std::wstring NativeRoot(const QString &root) {
    QString native = QDir::toNativeSeparators(root);
    if (!native.endsWith(u'\\'))
        native += u'\\';
    return native.toStdWString();
}

struct TNetworkDrive {
    bool connected = false;
    QString share; // "\\server\share"
};

// A network drive as its mapping tells, without reaching the network. A
// mapping that is remembered but not connected now is not looked at further:
// any look at the drive would try to connect it, and wait as long as the
// server takes not to answer, each time the list opens.
TNetworkDrive NetworkDrive(const QString &root) {
    const std::wstring device = root.left(2).toStdWString();
    std::wstring share(MAX_PATH, L'\0');
    DWORD size = DWORD(share.size());
    DWORD result = WNetGetConnectionW(device.c_str(), share.data(), &size);
    if (result == ERROR_MORE_DATA) {
        share.resize(size);
        result = WNetGetConnectionW(device.c_str(), share.data(), &size);
    }
    if (result != NO_ERROR)
        return {result != ERROR_CONNECTION_UNAVAIL, QString()};
    return {true, QString::fromWCharArray(share.c_str())};
}

bool IsNetworkDrive(const QString &root) {
    return IsDriveRoot(root) && GetDriveTypeW(NativeRoot(root).c_str()) == DRIVE_REMOTE;
}

// The volume's label; "" for none, or where no medium is in the drive.
QString VolumeLabel(const QString &root) {
    wchar_t label[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(NativeRoot(root).c_str(), label, MAX_PATH + 1, nullptr, nullptr,
                               nullptr, nullptr, 0))
        return {};
    return QString::fromWCharArray(label);
}

} // namespace

// A drive is offered while it holds a medium the system can read: choosing
// an empty one could only fail.
QStringList MountedRoots() {
    const TNoMediumBox quiet;
    QStringList roots;
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if (!(drives & (DWORD(1) << letter)))
            continue;
        const QString root = QChar(u'A' + letter) + QStringLiteral(":/");
        if (IsNetworkDrive(root) && !NetworkDrive(root).connected)
            continue;
        if (GetVolumeInformationW(NativeRoot(root).c_str(), nullptr, 0, nullptr, nullptr, nullptr,
                                  nullptr, 0))
            roots.append(root);
    }
    return roots;
}

// The drive's letter in capitals, as the list has it, however the folder's
// path was typed.
QString RootOfFileSystemHolding(const TPath &folder) {
    const QStorageInfo volume(QtPath(folder));
    if (!volume.isValid())
        return {};
    QString root = volume.rootPath();
    if (IsDriveRoot(root))
        root[0] = root[0].toUpper();
    return root;
}

// "c: [System]", a network drive with its share ("z: [\\server\share]"); a
// volume mounted on a folder, or a share, by its path.
QString DriveCaption(const QString &root) {
    const TNoMediumBox quiet;
    const QString name = IsNetworkDrive(root) ? NetworkDrive(root).share : VolumeLabel(root);
    const QString caption =
        IsDriveRoot(root) ? root.left(2).toLower() : QDir::toNativeSeparators(root);
    return name.isEmpty() ? caption : caption + QStringLiteral(" [") + name + u']';
}

// Names are compared as the file systems of Windows compare them: without
// regard to case, "/" and "\" alike. The root of a volume mounted on a
// folder ends in a separator ("C:/mnt/disk/"), which is no name of its own.
bool RootHolds(const TPath &root, const TPath &folder) {
    const TPath named =
        root.has_relative_path() && !root.has_filename() ? root.parent_path() : root;
    const auto sameName = [](const TPath &a, const TPath &b) {
        return a == b || CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
    };
    return std::mismatch(named.begin(), named.end(), folder.begin(), folder.end(), sameName)
               .first == named.end();
}
