// The journal's folder on Windows, reached one name at a time from the root
// of its volume, each relative to the handle of the one before. Above the
// state folder (%LOCALAPPDATA%) a link or a junction is followed, as the
// system's own profile folders need; the journal's own two are opened as
// they are and refused when they are a reparse point. Trust is read from a
// folder's security: its owner must be this user (or the owner this process
// gives what it makes), and no one but them, the system and the
// administrators, who may do anything anyway, may write it.
#include "journal/StateFolder.h"

#include "fs/Errors.h"
#include "fs/NativeHandle_windows.h"


#include <cerrno>
#include <memory>
#include <vector>

#include <aclapi.h>
#include <sddl.h>

namespace {

// What a check reads: the folder's attributes, owner and entries; the
// counterpart of the path-only handle the Linux half holds.
constexpr ACCESS_MASK kLook = FILE_READ_ATTRIBUTES | READ_CONTROL;

// Any of these lets a trustee put, take away or rename what the folder
// holds, or give itself that right.
constexpr ACCESS_MASK kWriting = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                 FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The only entry of a user-only folder, handed down to all it holds.
constexpr BYTE kHandedDown = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

struct TLocalFree {
    void operator()(void *memory) const { ::LocalFree(memory); }
};

// Who this process is: its user, and the owner it gives what it makes (the
// user, or the administrators for one run elevated where the system is so
// set).
struct TUser {
    std::vector<BYTE> user, owner;
    PSID User() const { return PSID(const_cast<BYTE *>(user.data())); }
    PSID Owner() const { return PSID(const_cast<BYTE *>(owner.data())); }
};

std::vector<BYTE> OwnCopy(PSID sid) {
    std::vector<BYTE> bytes(::GetLengthSid(sid));
    ::CopySid(DWORD(bytes.size()), bytes.data(), sid);
    return bytes;
}

std::vector<BYTE> TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part) {
    DWORD size = 0;
    ::GetTokenInformation(token, part, nullptr, 0, &size);
    std::vector<BYTE> bytes(size);
    if (size == 0 || !::GetTokenInformation(token, part, bytes.data(), size, &size))
        return {};
    return bytes;
}

// Raises JournalCreateFailure about `what` when the process cannot tell.
TUser CurrentUser(const TPath &what) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        JournalCreateFailure(what, LastErrorNumber());
    const std::vector<BYTE> user = TokenPart(token, TokenUser);
    const std::vector<BYTE> owner = TokenPart(token, TokenOwner);
    const int error = LastErrorNumber();
    ::CloseHandle(token);
    if (user.empty() || owner.empty())
        JournalCreateFailure(what, error);
    return {OwnCopy(reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid),
            OwnCopy(reinterpret_cast<const TOKEN_OWNER *>(owner.data())->Owner)};
}

// A trustee's name as the system knows it ("DOMAIN\name"), or its SID; empty
// where neither can be told.
QString TrusteeName(PSID sid) {
    DWORD nameSize = 0, domainSize = 0;
    SID_NAME_USE use;
    ::LookupAccountSidW(nullptr, sid, nullptr, &nameSize, nullptr, &domainSize, &use);
    if (nameSize > 0) {
        std::wstring name(nameSize, L'\0'), domain(domainSize, L'\0');
        if (::LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize,
                                &use)) {
            name.resize(nameSize);
            domain.resize(domainSize);
            return QString::fromStdWString(domain.empty() ? name : domain + L'\\' + name);
        }
    }
    wchar_t *text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return {};
    const std::unique_ptr<wchar_t, TLocalFree> release(text);
    return QString::fromWCharArray(text);
}

// Who may write the journal besides its owner without making it unsafe: the
// process itself, and those who may do anything on the machine anyway. The
// owner's own entries (OWNER RIGHTS, and CREATOR OWNER, which grants nothing
// where it is not handed down) are of the owner checked already.
bool Trusted(PSID sid, const TUser &me) {
    return ::EqualSid(sid, me.User()) || ::EqualSid(sid, me.Owner()) ||
           ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           ::IsWellKnownSid(sid, WinCreatorOwnerRightsSid) ||
           ::IsWellKnownSid(sid, WinCreatorOwnerSid);
}

// Whether an entry of `dacl` that applies to the folder itself lets another
// write it. Denials are not weighed: at worst a safe folder is refused.
bool OthersMayWrite(PACL dacl, const TUser &me) {
    if (!dacl)
        return true; // no list at all: everyone may do anything
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *entry = nullptr;
        if (!::GetAce(dacl, i, &entry))
            return true;
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
            if ((allowed->Mask & kWriting) && !Trusted(PSID(&allowed->SidStart), me))
                return true;
            break;
        }
        case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            return true; // a grant whose trustees are not read here
        default:
            break;
        }
    }
    return false;
}

// Whether the folder's security is already what MakeUserOnly sets.
bool UserOnly(PSECURITY_DESCRIPTOR security, PACL dacl, PSID user) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    void *entry = nullptr;
    if (!::GetSecurityDescriptorControl(security, &control, &revision) ||
        !(control & SE_DACL_PROTECTED) || !dacl || dacl->AceCount != 1 ||
        !::GetAce(dacl, 0, &entry))
        return false;
    const auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
    return allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
           allowed->Header.AceFlags == kHandedDown && allowed->Mask == FILE_ALL_ACCESS &&
           ::EqualSid(PSID(const_cast<DWORD *>(&allowed->SidStart)), user);
}

// Gives the folder, open with WRITE_DAC, one entry: the user's, for all it
// holds too; nothing is inherited from above. The system's error, or 0.
DWORD MakeUserOnly(HANDLE folder, PSID user) {
    const DWORD size =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user);
    std::vector<DWORD> bytes((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    const PACL dacl = reinterpret_cast<PACL>(bytes.data());
    if (!::InitializeAcl(dacl, size, ACL_REVISION) ||
        !::AddAccessAllowedAceEx(dacl, ACL_REVISION, kHandedDown, FILE_ALL_ACCESS, user))
        return ::GetLastError();
    return ::SetSecurityInfo(folder, SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, dacl, nullptr);
}

// Whether the folder's file system keeps owners and permissions at all.
// FAT and exFAT keep none: there everyone may write every folder, the system
// refuses nobody, and neither does the journal; nothing is there to check or
// to make user-only. False, with the error in `error`, when it cannot be told.
bool HasSecurity(HANDLE folder, int &error) {
    DWORD flags = 0;
    error =
        ::GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)
            ? 0
            : LastErrorNumber();
    return error == 0 && (flags & FILE_PERSISTENT_ACLS);
}

// Refuses the journal's folder `what`, open in `folder`, unless the user owns
// it and nobody else may write it; then, when `own`, makes it user-only.
void Check(HANDLE folder, const TPath &journal, const TPath &what, bool own, const TUser &me) {
    int error = 0;
    if (!HasSecurity(folder, error)) {
        if (error)
            JournalCreateFailure(what, error);
        return;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    const DWORD got = ::GetSecurityInfo(folder, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &security);
    if (got != ERROR_SUCCESS)
        JournalCreateFailure(what, ErrorNumberOf(got));
    const std::unique_ptr<void, TLocalFree> release(security);
    if (!owner || !(::EqualSid(owner, me.User()) || ::EqualSid(owner, me.Owner())))
        throw EFOpenError(TError{.kind = TErrorKind::JournalOfAnotherOwner,
                                 .path = journal,
                                 .otherPath = what,
                                 .name = owner ? TrusteeName(owner) : QString(),
                                 .otherName = TrusteeName(me.User()),
                                 .number = -1,
                                 .otherNumber = -1});
    if (OthersMayWrite(dacl, me))
        throw EFOpenError(TError{
            .kind = TErrorKind::JournalWritableByOthers, .path = journal, .otherPath = what});
    if (own && !UserOnly(security, dacl, me.User())) {
        // The handle only looks: the folder itself, opened again through it.
        const HANDLE open =
            ::ReOpenFile(folder, READ_CONTROL | WRITE_DAC, kShareFile, FILE_FLAG_BACKUP_SEMANTICS);
        if (open == INVALID_HANDLE_VALUE)
            JournalCreateFailure(what, LastErrorNumber());
        const DWORD set = MakeUserOnly(open, me.User());
        ::CloseHandle(open);
        if (set != ERROR_SUCCESS)
            JournalCreateFailure(what, ErrorNumberOf(set));
    }
}

TDescriptor Adopt(HANDLE handle, const TPath &what) {
    TDescriptor adopted = AdoptHandle(handle);
    if (!adopted.Valid())
        JournalCreateFailure(what, errno);
    return adopted;
}

// Whether the open `handle` is a reparse point: a symbolic link, a junction
// or a mount point. False, with the error in `error`, when it cannot be told.
bool IsReparsePoint(HANDLE handle, int &error) {
    BY_HANDLE_FILE_INFORMATION info;
    error = ::GetFileInformationByHandle(handle, &info) ? 0 : LastErrorNumber();
    return error == 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The folder `name` in `holder`, the last part of `made`; made first, when
// `make` and it is missing, user-only. One of the journal's own two (`own`)
// is not followed when it is a link, but refused, and is shared with no one
// who would rename or remove it while the journal holds it.
TDescriptor Step(int holder, const std::wstring &name, bool own, bool make, const TPath &made,
                 const TPath &journal, const TUser &me) {
    const ULONG options = FILE_DIRECTORY_FILE | (own ? FILE_OPEN_REPARSE_POINT : 0);
    const ULONG share = own ? kShareFolder : kShareFile;
    HANDLE handle = OpenRelative(HandleOf(holder), name, kLook, share, FILE_OPEN, options);
    if (handle == INVALID_HANDLE_VALUE && make && LastErrorNumber() == ENOENT) {
        handle = OpenRelative(HandleOf(holder), name, kLook | WRITE_DAC, share, FILE_CREATE,
                              FILE_DIRECTORY_FILE);
        if (handle != INVALID_HANDLE_VALUE) {
            TDescriptor there = Adopt(handle, made);
            int error = 0;
            const bool secure = HasSecurity(HandleOf(there.Get()), error);
            if (!error && secure)
                if (const DWORD set = MakeUserOnly(HandleOf(there.Get()), me.User()))
                    error = ErrorNumberOf(set);
            if (error)
                JournalCreateFailure(made, error);
            return there;
        }
        if (LastErrorNumber() == EEXIST) // made meanwhile by another
            handle = OpenRelative(HandleOf(holder), name, kLook, share, FILE_OPEN, options);
    }
    // Only looked for, a folder missing on the way is the journal missing.
    if (handle == INVALID_HANDLE_VALUE)
        JournalCreateFailure(make ? made : journal, LastErrorNumber());
    TDescriptor there = Adopt(handle, made);
    int error = 0;
    if (own && IsReparsePoint(HandleOf(there.Get()), error))
        throw EFOpenError(
            TError{.kind = TErrorKind::JournalFolderIsLink, .path = journal, .otherPath = made});
    if (error)
        JournalCreateFailure(made, error);
    return there;
}

} // namespace

TDescriptor OpenJournalFolder(const TPath &folder, bool make) {
    const TUser me = CurrentUser(folder);
    std::error_code ec;
    TPath whole = std::filesystem::absolute(folder, ec);
    whole = (ec ? folder : whole).lexically_normal();
    std::vector<std::wstring> names;
    for (const TPath &part : whole.relative_path())
        if (!part.empty())
            names.push_back(part.native());
    TPath made = whole.root_path();
    const std::wstring server = whole.root_name().native();
    if (server.size() > 2 && (server[0] == L'\\' || server[0] == L'/') &&
        (server[1] == L'\\' || server[1] == L'/') && !names.empty()) {
        // On a share the walk begins at the share, the server's name with its own.
        made = TPath(server + L'\\' + names.front() + L'\\');
        names.erase(names.begin());
    }
    if (names.empty())
        JournalCreateFailure(folder, EISDIR);

    const HANDLE root = ::CreateFileW(LongPath(made.native()).c_str(), kLook, kShareFile, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (root == INVALID_HANDLE_VALUE)
        JournalCreateFailure(made, LastErrorNumber());
    TDescriptor holder, there = Adopt(root, made);
    const size_t firstOwn = names.size() >= 2 ? names.size() - 2 : 0;
    for (size_t i = 0; i < names.size(); ++i) {
        made /= names[i];
        TDescriptor next = Step(there.Get(), names[i], i >= firstOwn, make, made, folder, me);
        holder = std::move(there);
        there = std::move(next);
    }
    Check(HandleOf(holder.Get()), folder, folder.parent_path(), make, me);
    Check(HandleOf(there.Get()), folder, folder, make, me);
    return there;
}

TDescriptor OpenRunFolder(int journal, const TPath &runFolder) {
    const TUser me = CurrentUser(runFolder);
    const HANDLE handle =
        OpenRelative(HandleOf(journal), runFolder.filename().native(), kLook, kShareFile, FILE_OPEN,
                     FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE)
        throw OpenError(runFolder, LastErrorNumber());
    TDescriptor run = AdoptHandle(handle);
    if (!run.Valid())
        throw OpenError(runFolder, errno);
    int error = 0;
    if (IsReparsePoint(HandleOf(run.Get()), error))
        throw OpenError(runFolder, ELOOP);
    if (error)
        throw OpenError(runFolder, error);
    Check(HandleOf(run.Get()), runFolder.parent_path(), runFolder, false, me);
    return run;
}
