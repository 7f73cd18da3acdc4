#include "fs/Beneath_linux.h"

#include "fs/Errors.h"


#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::deque<std::string> Components(const std::string &path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// Whether the kernel resolves paths beneath a folder itself (openat2, Linux
// 5.6); asked once, by the first resolution.
std::atomic<bool> noOpenat2{false};

} // namespace

QString UserName(uid_t uid) {
    passwd entry{}, *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return {};
}

std::optional<std::string> ReadLink(int folder, const std::string &name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (got < 0)
            return std::nullopt;
        if (std::size_t(got) < target.size()) {
            target.resize(std::size_t(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::optional<std::string> TConfinedTree::Root::Beneath(const std::string &target) const {
    std::string cleaned; // repeated separators collapsed
    for (const char c : target)
        if (c != '/' || cleaned.empty() || cleaned.back() != '/')
            cleaned += c;
    for (const std::string &name : names) {
        if (cleaned == name || cleaned == name + '/')
            return std::string();
        if (cleaned.size() > name.size() && cleaned.compare(0, name.size(), name) == 0 &&
            cleaned[name.size()] == '/')
            return cleaned.substr(name.size() + 1);
    }
    return std::nullopt;
}

TDescriptor TConfinedTree::Root::ResolveFolder(const std::string &path) const {
    if (resolution == TResolution::Kernel && !noOpenat2.load()) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const std::string relative = path.empty() ? std::string(".") : path;
        const long fd =
            ::syscall(SYS_openat2, handle->fd.Get(), relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return TDescriptor(int(fd));
        if (errno == ENOSYS)
            noOpenat2.store(true);
        // EXDEV: an absolute link on the way, which may still lead inside,
        // or ".." above the folder; EAGAIN: a rename raced the lookup;
        // ENAMETOOLONG: a path beyond the limit, which one name at a time has not.
        else if (errno != EXDEV && errno != EAGAIN && errno != EINVAL && errno != E2BIG &&
                 errno != ENAMETOOLONG)
            return TDescriptor();
    }
    return WalkBeneath(path);
}

TDescriptor TConfinedTree::Root::WalkBeneath(const std::string &path) const {
    std::vector<TDescriptor> entered; // the folders below the picked one, in order
    const auto current = [&] { return entered.empty() ? handle->fd.Get() : entered.back().Get(); };
    std::deque<std::string> left = Components(path);
    for (int links = 0; !left.empty();) {
        const std::string name = std::move(left.front());
        left.pop_front();
        if (name == "..") {
            if (entered.empty()) {
                errno = EXDEV;
                return TDescriptor();
            }
            entered.pop_back();
            continue;
        }
        TDescriptor next(
            ::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Valid()) {
            entered.push_back(std::move(next));
            continue;
        }
        if (errno != ENOTDIR && errno != ELOOP)
            return TDescriptor();
        const std::optional<std::string> target = ReadLink(current(), name);
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return TDescriptor();
        }
        if (!target) {
            // No link: a folder again (it changed meanwhile) is tried anew.
            struct stat st;
            if (errno == EINVAL &&
                ::fstatat(current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode)) {
                left.push_front(name);
                continue;
            }
            errno = errno == EINVAL ? ENOTDIR : errno;
            return TDescriptor();
        }
        std::string rest = *target;
        if (!rest.empty() && rest.front() == '/') {
            const std::optional<std::string> beneath = Beneath(rest);
            if (!beneath) {
                errno = EXDEV;
                return TDescriptor();
            }
            entered.clear();
            rest = *beneath;
        }
        std::deque<std::string> parts = Components(rest);
        left.insert(left.begin(), parts.begin(), parts.end());
    }
    return TDescriptor(::openat(current(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

namespace {

// Follows `path` from the folder `from`, one name at a time; `real` holds
// the real path's names on the way, `followed` is set once a link is, and
// `links` counts them across the whole resolution.
TDescriptor Chase(TDescriptor from, const std::string &path, std::vector<std::string> &real,
                  bool &followed, int &links, const std::string &shown) {
    TDescriptor current = std::move(from);
    std::deque<std::string> left = Components(path);
    while (!left.empty()) {
        const std::string name = std::move(left.front());
        left.pop_front();
        if (name == "..") {
            current = TDescriptor(
                ::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!current.Valid())
                return current;
            if (!real.empty())
                real.pop_back();
            continue;
        }
        struct stat link;
        if (::fstatat(current.Get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0)
            return TDescriptor();
        if (!S_ISLNK(link.st_mode)) {
            current = TDescriptor(::openat(current.Get(), name.c_str(),
                                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!current.Valid()) {
                if (errno != ELOOP) // a link now: judged as one
                    return current;
                left.push_front(name);
                continue;
            }
            real.push_back(name);
            continue;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return TDescriptor();
        }
        const std::optional<std::string> target = ReadLink(current.Get(), name);
        struct stat again;
        if (!target || ::fstatat(current.Get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameFile(link, again) || again.st_ctim.tv_sec != link.st_ctim.tv_sec ||
            again.st_ctim.tv_nsec != link.st_ctim.tv_nsec) {
            left.push_front(name); // another entry took its place: judged anew
            continue;
        }
        const bool absolute = !target->empty() && target->front() == '/';
        std::vector<std::string> reached = absolute ? std::vector<std::string>() : real;
        TDescriptor start(::openat(absolute ? AT_FDCWD : current.Get(), absolute ? "/" : ".",
                                   O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!start.Valid())
            return start;
        TDescriptor led = Chase(std::move(start), *target, reached, followed, links, shown);
        if (!led.Valid())
            return led;
        struct stat there;
        if (::fstat(led.Get(), &there) != 0)
            return TDescriptor();
        if (link.st_uid != 0 && link.st_uid != ::geteuid() && link.st_uid != there.st_uid) {
            std::string linkPath;
            for (const std::string &part : real)
                linkPath += '/' + part;
            throw EInOutError(TError{.kind = TErrorKind::ForeignLink,
                                     .path = TPath(linkPath + '/' + name),
                                     .otherPath = TPath(shown),
                                     .name = UserName(link.st_uid),
                                     .number = link.st_uid});
        }
        followed = true;
        current = std::move(led);
        real = std::move(reached);
    }
    return current;
}

} // namespace

TDescriptor OpenNamedFolder(const std::string &path, std::optional<std::string> &real) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> names;
    if (!absolute) {
        std::error_code ec;
        for (const TPath &part : std::filesystem::current_path(ec).relative_path())
            names.push_back(part.native());
    }
    bool followed = false;
    int links = 0;
    std::string shown = path; // as the user gave it, without the separator a walk appends
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    TDescriptor folder =
        Chase(TDescriptor(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)), path,
              names, followed, links, shown);
    real.reset();
    if (folder.Valid() && followed) {
        std::string text;
        for (const std::string &part : names)
            text += '/' + part;
        real = text.empty() ? std::string("/") : text;
    }
    return folder;
}
