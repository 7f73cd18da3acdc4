// Descriptors on Windows: the C runtime's numbers for system handles, read
// and written through the handles themselves.
#include "fs/NativeHandle_windows.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <winternl.h>

namespace {

// Writes or reads at most this much in one call: the system counts in DWORDs.
constexpr qint64 kMostInOneCall = qint64(1) << 30;

} // namespace

void TDescriptor::Reset(int fd) {
    if (fd_ >= 0)
        ::_close(fd_);
    fd_ = fd;
}

HANDLE HandleOf(int fd) {
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

TDescriptor AdoptHandle(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return TDescriptor();
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
    }
    return TDescriptor(fd);
}

int ErrorNumberOf(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return EOPNOTSUPP;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_LOCK_FAILED:
        return EWOULDBLOCK;
    default:
        return EIO;
    }
}

int LastErrorNumber() {
    return ErrorNumberOf(::GetLastError());
}

HANDLE OpenRelative(HANDLE folder, const std::wstring &name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, ULONG attributes, long *status) {
    if (name.empty() || name.size() * sizeof(wchar_t) > 0xfffe ||
        name.find_first_of(L"\\/") != std::wstring::npos) {
        ::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t *>(name.data());
    text.Length = USHORT(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS result =
        ::NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share,
                       disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status)
        *status = long(result);
    if (result < 0) {
        ::SetLastError(::RtlNtStatusToDosError(result));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool SetFileInformation(HANDLE file, int informationClass, const void *information, ULONG size) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS result =
        ::NtSetInformationFile(file, &io, const_cast<void *>(information), size,
                               static_cast<FILE_INFORMATION_CLASS>(informationClass));
    if (result >= 0)
        return true;
    // An unknown class is the system's "invalid parameter", as a kernel too
    // old for it would answer.
    ::SetLastError(result == long(0xC0000003L) /* STATUS_INVALID_INFO_CLASS */
                       ? ERROR_INVALID_PARAMETER
                       : ::RtlNtStatusToDosError(result));
    return false;
}

bool IdentityOf(HANDLE handle, TFileIdentity &identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return false;
    identity = {info.dwVolumeSerialNumber,
                (std::uintmax_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()),
                                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (got == 0)
            return {};
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(got + 1);
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path.substr(4);
    return path;
}

std::wstring LongPath(const std::wstring &path) {
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0)
        return path;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (got == 0)
            return path;
        if (got < full.size()) {
            full.resize(got);
            break;
        }
        full.resize(got + 1);
    }
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The C runtime's table holds at most this many descriptors.
long OpenDescriptorLimit() {
    return 8192;
}

bool FlushToDisk(int fd) {
    if (::FlushFileBuffers(HandleOf(fd)))
        return true;
    errno = LastErrorNumber();
    return false;
}

qint64 WriteSome(int fd, const char *data, qint64 length) {
    DWORD done = 0;
    if (!::WriteFile(HandleOf(fd), data, DWORD(std::min(length, kMostInOneCall)), &done, nullptr)) {
        errno = LastErrorNumber();
        return -1;
    }
    return done;
}

// The offset is named in the call: the handle's own is left alone.
qint64 ReadSomeAt(int fd, qint64 offset, qint64 length, char *out) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    if (!::ReadFile(HandleOf(fd), out, DWORD(std::min(length, kMostInOneCall)), &got, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return 0;
        errno = ErrorNumberOf(error);
        return -1;
    }
    return got;
}

// Windows has no copy between two open files short of a path: every byte
// goes through memory.
bool CopyInSystem(int, qint64 &, int, qint64) {
    return true;
}
