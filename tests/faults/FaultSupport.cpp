#include "FaultSupport.h"

#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(std::FILE *file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    return text;
}

// The helper's command line: `job` over `folder`, under its launcher.
std::vector<std::string> JobArguments(const std::string &job, const TPath &folder,
                                      const JobOptions &options) {
    std::vector<std::string> args = options.launcher;
    args.insert(args.end(), {options.helper, job, folder.native()});
    return args;
}

// Forks and execs `args`, with stdout and stderr going to the given
// descriptors and the limits of `options`.
pid_t Spawn(std::vector<std::string> args, const JobOptions &options, int out, int err) {
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: only async-signal-safe calls from here to exec.
    if (options.fileSizeLimit) {
        const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN); // an ignored signal stays ignored across exec
    }
    if (options.openFileLimit) {
        const rlimit limit{*options.openFileLimit, *options.openFileLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

} // namespace

JobResult RunJob(const std::string &job, const TPath &folder, const JobOptions &options) {
    return RunCommand(JobArguments(job, folder, options), options);
}

JobResult RunCommand(const std::vector<std::string> &arguments, const JobOptions &options) {
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    JobResult result;
    const pid_t pid = Spawn(arguments, options, fileno(out), fileno(err));
    int status = 0;
    rusage used{};
    EXPECT_EQ(::wait4(pid, &status, 0, &used), pid);
    result.peakMemoryKb = used.ru_maxrss;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.visited = ReadAll(out);
    result.error = ReadAll(err);
    if (WIFSIGNALED(status))
        result.error += "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                        ::strsignal(WTERMSIG(status)) + ")\n";
    std::fclose(out);
    std::fclose(err);
    return result;
}

pid_t StartJob(const std::string &job, const TPath &folder) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Spawn(JobArguments(job, folder, {}), {}, null, null);
    ::close(null);
    return pid;
}

std::vector<TPath> TemporaryFilesBelow(const TPath &folder) {
    static const QRegularExpression temporary(QStringLiteral("^\\.tarsk-[0-9a-f]+\\.tmp$"));
    std::vector<TPath> found;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (temporary.match(QString::fromStdString(entry.path().filename().native())).hasMatch())
            found.push_back(entry.path());
    return found;
}

TreeBytes ReadTree(const TPath &folder) {
    TreeBytes tree;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            tree[entry.path()] = Bytes(entry.path());
    return tree;
}

QByteArray PageCut(int number, int size) {
    QByteArray page = "\xEF\xBB\xBF<html>page " + QByteArray::number(number) + "\r\n";
    while (page.size() < size)
        page += "\xE4\xB8\xAD text \xF0\x9F\x98\x80 line\r\n";
    return page + "</body></html>\r\n";
}

QByteArray PageWithLink(int number, int size) {
    QByteArray page = PageCut(number, size);
    page.chop(2);
    return page + "<a href=\"http://spam.example/\">spam</a>";
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}
