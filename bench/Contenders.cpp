/*
 * Runs the plain workloads the benchmark compares with: read and replace loops over a tree, shell
 * tools as child processes, and helpers that copy, compare and map files. The loops list files
 * with ForEachFile and load them with ReadInto, then CutAt or a map of replacements decides the
 * new bytes. Single-threaded loops write through ReplaceFileSafely; concurrent ones go through
 * ReplaceOnThreads, which gives each thread its own buffer and temporary name, and write through
 * ReplaceBare. The shell tools share RunChild, which times the child and collects its usage; a
 * child that starts but fails shows in its exit code, not as an exception.
 */
#include "Contenders.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace contenders {
namespace fs = std::filesystem;

namespace {

// The whole file into `buffer`, which grows as needed and is never shrunk.
void ReadInto(const TPath &file, std::vector<char> &buffer, size_t &size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file.string());
    struct stat st;
    ::fstat(fd, &st);
    // The spare byte keeps data() non-null for an empty file and lets the last read ask for at
    // least one byte, so that its 0 means end of file. A 10-byte file needs 11 bytes: one read
    // returns 10, the next returns 0.
    if (buffer.size() < size_t(st.st_size) + 1)
        buffer.resize(size_t(st.st_size) + 1);
    // Callers must go by `size`, not buffer.size(): bytes of an earlier, longer file may still lie
    // behind it.
    size = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data() + size, buffer.size() - size)) > 0;)
        size += size_t(got);
    ::close(fd);
}

// Reads the whole file through `piece`, keeping nothing.
void ReadThrough(const TPath &file, std::vector<char> &piece) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file.string());
    // `piece` must not be empty, since a read of zero bytes returns 0 and would end the loop at
    // once.
    while (::read(fd, piece.data(), piece.size()) > 0) {
    }
    ::close(fd);
}

template <class OnFile>
void ForEachFile(const TPath &root, const std::string &extension, OnFile onFile) {
    // `extension` includes its dot, as path::extension() does. The order of the files is whatever
    // the folder iterator yields, so callers must not depend on it.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() &&
            (extension.empty() || entry.path().extension().native() == extension))
            onFile(entry.path());
}

// Reads every file with `extension` (any file when empty) under `root` into
// one reused buffer and hands it to `onBytes`. Returns how many it read.
template <class OnBytes>
int ReadEach(const TPath &root, const std::string &extension, OnBytes onBytes) {
    std::vector<char> buffer;
    size_t size = 0;
    int files = 0;
    ForEachFile(root, extension, [&](const TPath &file) {
        // The pointer handed on is good only until the next file is read, which overwrites or
        // reallocates the buffer.
        ReadInto(file, buffer, size);
        onBytes(file, static_cast<const char *>(buffer.data()), size);
        ++files;
    });
    return files;
}

// Where the cut of the last line starts, or npos when it holds no "<a".
size_t CutAt(const char *bytes, size_t size) {
    // At most one line end (LF, CR LF or CR) is dropped before the last line is sought. For
    // "x\r\n<a>y</a>\r\n", 13 bytes, `end` goes to 12 and then 11, `start` walks back to 3, and
    // the result is 3. If a blank line ends the file, `start` equals `end` and nothing is found.
    size_t end = size;
    if (end > 0 && bytes[end - 1] == '\n')
        --end;
    if (end > 0 && bytes[end - 1] == '\r' && (end == size || bytes[end] == '\n'))
        --end;
    size_t start = end;
    while (start > 0 && bytes[start - 1] != '\n' && bytes[start - 1] != '\r')
        --start;
    // The first "<a" of the line wins. The search must stay within start to end, because the
    // buffer is longer than the file and has no terminator.
    const void *link = ::memmem(bytes + start, end - start, "<a", 2);
    return link ? size_t(static_cast<const char *>(link) - bytes) : std::string::npos;
}

// Carries on after a short write and retries one that a signal interrupted; any other error
// returns false with errno still set for the caller.
bool WriteAll(int fd, QByteArrayView bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno != EINTR)
            return false;
        done += wrote > 0 ? wrote : 0;
    }
    return true;
}

// The steps of a safe replacement with nothing around them; the temporary
// file is named `temporaryName` in the file's folder between its flush and
// its rename.
void ReplaceBare(const TPath &file, std::initializer_list<QByteArrayView> parts,
                 const std::string &temporaryName) {
    struct stat st;
    // The temporary name has to be in the same folder, because neither a link nor a rename can
    // cross file systems.
    const TPath temporary = file.parent_path() / temporaryName;
    // O_TMPFILE creates a file without a name, so a failure before linkat leaves nothing behind in
    // the folder.
    const int fd = ::open(file.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Once `done` is false, each later step is skipped, so `st` is used only after a successful
    // stat and errno stays that of the step that failed.
    bool done = fd >= 0 && ::stat(file.c_str(), &st) == 0;
    for (const QByteArrayView bytes : parts)
        done = done && WriteAll(fd, bytes);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The order matters. Changing the owner can clear set-id bits, so the mode follows it; the
    // flush comes before the file gets a name, so the rename never puts unflushed bytes in place.
    // linkat cannot overwrite an existing name, hence the temporary name and then the rename.
    done = done && ::fchown(fd, st.st_uid, st.st_gid) == 0 &&
           ::fchmod(fd, st.st_mode & 07777) == 0 && ::fsync(fd) == 0 &&
           ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
           ::rename(temporary.c_str(), file.c_str()) == 0;
    // Kept here because close may change errno.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!done)
        throw std::runtime_error("cannot replace " + file.string() + ": " + std::strerror(error));
}

} // namespace

void WarmCache(const TPath &root) {
    ::sync();
    std::vector<char> piece(1 << 20);
    if (fs::is_directory(root))
        ForEachFile(root, {}, [&](const TPath &file) { ReadThrough(file, piece); });
    else
        ReadThrough(root, piece);
}

void CopyTree(const TPath &from, const TPath &to) {
    // Copying into an existing folder would merge the two and leave stale files in `to`.
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

bool SameTrees(const TPath &a, const TPath &b) {
    std::vector<char> left, right;
    size_t leftSize = 0, rightSize = 0;
    int files = 0, found = 0;
    ForEachFile(a, {}, [&](const TPath &file) {
        ++files;
        const TPath twin = b / fs::relative(file, a);
        if (!fs::is_regular_file(twin))
            return;
        ReadInto(file, left, leftSize);
        ReadInto(twin, right, rightSize);
        // The sizes are compared first, so memcmp stays within both files' bytes.
        found += leftSize == rightSize && std::memcmp(left.data(), right.data(), leftSize) == 0;
    });
    int others = 0;
    ForEachFile(b, {}, [&](const TPath &) { ++others; });
    // The first test says that each file of `a` has an equal twin, the second that `b` has no
    // extra files. With 3 equal files and a fourth only in `b`, `found` is 3 but `others` is 4, so
    // the trees differ. Empty folders don't count.
    return files == found && files == others;
}

int ReadLoop(const TPath &root, const std::string &extension) {
    return ReadEach(root, extension, [](const TPath &, const char *, size_t) {});
}

int CutLoop(const TPath &root, const std::string &extension) {
    int replaced = 0;
    ReadEach(root, extension, [&](const TPath &file, const char *bytes, size_t size) {
        const size_t at = CutAt(bytes, size);
        if (at == std::string::npos)
            return;
        // One CR LF follows the kept bytes whatever line end the file had: "x\r\n<a>y</a>\r\n" is
        // cut at 3 and becomes "x\r\n\r\n".
        ReplaceFileSafely(file, {QByteArrayView(bytes, qsizetype(at)), "\r\n"});
        ++replaced;
    });
    return replaced;
}

namespace {

// Reads `files` on `inFlight` threads, each into a buffer of its own, and
// hands them to `replace` (file, bytes, size, the thread's temporary name),
// which says whether it replaced the file. Returns how many were replaced.
template <class Replace>
int ReplaceOnThreads(const std::vector<TPath> &files, int inFlight, Replace replace) {
    // The shared index hands each file to exactly one thread. With `inFlight` 0 no thread starts
    // and the result is 0.
    std::atomic<size_t> next{0};
    std::atomic<int> replaced{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    {
        // Leaving this block joins the threads, so the locals they capture outlive them and
        // `failure` can be read afterwards without the lock.
        std::vector<std::jthread> writers;
        for (int writer = 0; writer < inFlight; ++writer)
            writers.emplace_back([&, writer] {
                // Writers may work in the same folder at once, so each needs a name of its own.
                const std::string temporaryName = ".bench-writer" + std::to_string(writer);
                std::vector<char> buffer;
                size_t size = 0;
                try {
                    for (size_t i; (i = next++) < files.size();) {
                        ReadInto(files[i], buffer, size);
                        replaced += replace(files[i], buffer.data(), size, temporaryName);
                    }
                } catch (...) {
                    const std::lock_guard lock(failureLock);
                    // Only the first failure is kept, to be rethrown on the calling thread; an
                    // exception leaving a thread's function would end the process.
                    failure = failure ? failure : std::current_exception();
                    next = files.size(); // the other writers stop too
                }
            });
    }
    if (failure)
        std::rethrow_exception(failure);
    return replaced;
}

} // namespace

int CutLoopConcurrently(const TPath &root, const std::string &extension, int inFlight) {
    std::vector<TPath> files;
    // The walk is finished before any file is replaced, so it cannot meet the writers' temporary
    // files.
    ForEachFile(root, extension, [&](const TPath &file) { files.push_back(file); });
    return ReplaceOnThreads(
        files, inFlight,
        [](const TPath &file, const char *bytes, size_t size, const std::string &temporaryName) {
            const size_t at = CutAt(bytes, size);
            if (at == std::string::npos)
                return false;
            ReplaceBare(file, {QByteArrayView(bytes, qsizetype(at)), "\r\n"}, temporaryName);
            return true;
        });
}

int ReplaceConcurrently(const TPath &root, const std::vector<std::string> &extensions,
                        const std::map<TPath, QByteArray> &replacements, int inFlight) {
    std::vector<TPath> files;
    ForEachFile(root, {}, [&](const TPath &file) {
        const std::string &name = file.native();
        // This compares the end of the whole path, so an ending may hold several dots. "a.min.js"
        // matches both ".min.js" and ".js", and the return keeps it from being listed twice.
        for (const std::string &extension : extensions)
            if (name.size() >= extension.size() &&
                name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
                files.push_back(file);
                return;
            }
    });
    return ReplaceOnThreads(
        files, inFlight,
        [&](const TPath &file, const char *, size_t, const std::string &temporaryName) {
            // The keys are relative: under root "/r", "/r/a/b.htm" is looked up as "a/b.htm". The
            // threads share the map without a lock because they only read it.
            const auto found = replacements.find(file.lexically_relative(root));
            if (found == replacements.end())
                return false;
            ReplaceBare(file, {found->second}, temporaryName);
            return true;
        });
}

std::map<TPath, QByteArray> ChangedFiles(const TPath &before, const TPath &after) {
    std::map<TPath, QByteArray> changed;
    std::vector<char> old, now;
    size_t oldSize = 0, nowSize = 0;
    ForEachFile(after, {}, [&](const TPath &file) {
        const TPath relative = file.lexically_relative(after);
        ReadInto(file, now, nowSize);
        if (fs::is_regular_file(before / relative)) {
            ReadInto(before / relative, old, oldSize);
            if (oldSize == nowSize && std::memcmp(old.data(), now.data(), nowSize) == 0)
                return;
        }
        // Files found only under `after` count as changed; those only under `before` are not
        // reported. The bytes are copied because `now` is reused for the next file.
        changed.emplace(relative, QByteArray(now.data(), qsizetype(nowSize)));
    });
    return changed;
}

MappedFile::MappedFile(const TPath &file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot open " + file.string());
    }
    size_ = size_t(st.st_size);
    // mmap refuses a length of zero, so an empty file keeps a null pointer and size 0. The mapping
    // stays valid after the descriptor is closed.
    if (size_ > 0)
        data_ = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    ::close(fd);
    // Throwing here skips the destructor, so munmap is never called on MAP_FAILED.
    if (data_ == MAP_FAILED)
        throw std::runtime_error("cannot map " + file.string());
}

MappedFile::~MappedFile() {
    if (size_ > 0)
        ::munmap(data_, size_);
}

void ReadAndReplace(const TPath &file, QByteArrayView content) {
    std::vector<char> piece(1 << 20);
    ReadThrough(file, piece);
    ReplaceFileSafely(file, {content});
}

void CopyAndFlush(const TPath &from, const TPath &to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    // O_EXCL makes this fail when `to` already exists.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct stat st {};
    if (in < 0 || out < 0 || ::fstat(in, &st) != 0)
        throw std::runtime_error("cannot copy " + from.string());
    for (off_t left = st.st_size; left > 0;) {
        // The kernel may copy less than asked, and null offsets make both descriptors advance by
        // themselves. A result of 0 before the size is reached is an error too, or the loop would
        // never end.
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (copied <= 0)
            throw std::runtime_error("cannot copy " + from.string());
        left -= copied;
    }
    if (::fsync(out) != 0)
        throw std::runtime_error("cannot flush " + to.string());
    ::close(in);
    ::close(out);
}

namespace {
void WriteAt(const TPath &file, QByteArrayView bytes, int flags) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    // A single write must take all the bytes; a short one is reported as a failure.
    if (fd < 0 || ::write(fd, bytes.data(), size_t(bytes.size())) != bytes.size())
        throw std::runtime_error("cannot write " + file.string());
    ::close(fd);
}
} // namespace

void WriteFile(const TPath &file, QByteArrayView bytes) {
    WriteAt(file, bytes, O_TRUNC);
}

void AppendFile(const TPath &file, QByteArrayView bytes) {
    WriteAt(file, bytes, O_APPEND);
}

ChildRun RunChild(const std::vector<std::string> &argv, const std::string &outputFile,
                  const std::string &stateHome) {
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> settings{"LC_ALL=C"};
    if (!stateHome.empty())
        settings.push_back("XDG_STATE_HOME=" + stateHome);
    // Inherited locale variables, LANGUAGE included, are dropped so that LC_ALL=C stands alone.
    // XDG_STATE_HOME is dropped only when it is being replaced, which avoids two entries of one
    // name.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0 &&
            (stateHome.empty() || std::strncmp(*e, "XDG_STATE_HOME=", 15) != 0))
            settings.emplace_back(*e);
    // Pointers are taken only once `settings` is complete, since growing it could move the
    // strings.
    std::vector<char *> env;
    for (std::string &setting : settings)
        env.push_back(setting.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun run;
    pid_t pid = 0;
    // The time covers starting the child, its run and the wait for its end.
    run.seconds = Seconds([&] {
        if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
            throw std::runtime_error("cannot start " + argv[0]);
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        // A child killed by a signal has no exit status and is reported as -1.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKilobytes = usage.ru_maxrss;
        // The usage includes descendants the child waited for, such as the sed runs of find. User
        // 1.25 s and system 0.5 s give 1 + 750000 / 1e6 = 1.75.
        run.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    });
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

ChildRun FindSedCut(const TPath &root, const std::string &extension) {
    // No shell is involved, so find itself gets the pattern with its star. "+" passes many files
    // to one sed, and -i makes "$" mean the last line of each file.
    return RunChild({"find", root.string(), "-name", "*" + extension, "-exec", "sed", "-i",
                     "$ s/<a.*$//", "{}", "+"});
}

ChildRun IconvToFile(const TPath &file, const TPath &output) {
    return RunChild({"iconv", "-f", "CP936", "-t", "UTF-8", file.string()}, output.string());
}

ChildRun IconvLoop(const TPath &folder) {
    // "iconv-loop" becomes $0 and the folder $1, so its path needs no quoting. The star is
    // expanded once before the loop, so the .tmp files are not picked up.
    return RunChild({"bash", "-c",
                     "cd \"$1\" && for f in *; do iconv -f CP936 -t UTF-8 \"$f\" > \"$f.tmp\" && "
                     "mv \"$f.tmp\" \"$f\"; done",
                     "iconv-loop", folder.string()});
}

ChildRun FindIconvTree(const TPath &root) {
    // "find-iconv" fills $0; the files find appends become the arguments that "for f" walks.
    return RunChild(
        {"find", root.string(), "-type", "f", "-exec", "sh", "-c",
         "for f; do if iconv -f CP936 -t UTF-8 \"$f\" > \"$f.tmp\" 2>/dev/null; then mv \"$f.tmp\" "
         "\"$f\"; else rm -f \"$f.tmp\"; fi; done",
         "find-iconv", "{}", "+"});
}

} // namespace contenders
