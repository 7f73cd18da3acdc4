// Loaded before the C library into a run (LD_PRELOAD), it appends a line to
// the file a replacement is about to take the place of, at the last moment:
// inside the call that moves the new file to its name, after every look the
// run can take before it. A log writer's line may land there on a busy
// server; the run must not take it away with the old file.

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool appended = false;

void AppendTo(int folder, const char *name) {
    const std::size_t length = std::strlen(name);
    if (appended || length < 4 || std::strcmp(name + length - 4, ".htm") != 0)
        return; // once, to a page, never to the journal's files
    const int fd = ::openat(folder, name, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    static const char line[] = "appended at the last moment\r\n";
    appended = ::write(fd, line, sizeof line - 1) == ssize_t(sizeof line - 1);
    ::close(fd);
}

} // namespace

extern "C" int renameat2(int oldFolder, const char *oldName, int newFolder, const char *newName,
                         unsigned flags) {
    using Call = int (*)(int, const char *, int, const char *, unsigned);
    static const Call next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "renameat2"));
    AppendTo(newFolder, newName);
    return next(oldFolder, oldName, newFolder, newName, flags);
}

extern "C" int renameat(int oldFolder, const char *oldName, int newFolder, const char *newName) {
    using Call = int (*)(int, const char *, int, const char *);
    static const Call next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "renameat"));
    AppendTo(newFolder, newName);
    return next(oldFolder, oldName, newFolder, newName);
}
