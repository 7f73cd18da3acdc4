// What keeping the old bytes in the undo journal costs a run, by way of
// keeping: the same loop (read a file, make its new bytes, replace it safely)
// over many small pages and over one big file, without the journal and with
// it. The journal lives on the file system of the work folder unless
// --journal names another. It never fails on a time.
//   tarsk_journal_bench --work FOLDER [--files N] [--file-kb K] [--big-mb M] [--repeat R]
//                       [--journal FOLDER]

#include "jobs/journal/Hash.h"
#include "jobs/journal/Listing.h"
#include "jobs/journal/Writer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Options {
    int files = 5000;
    int fileKb = 8;
    int bigMb = 80;
    int repeat = 3;
    TPath work, journal;
};

// How a loop keeps the old bytes: not at all, each file flushed before its
// replacement, or in batches flushed once before their files are replaced.
struct Keeping {
    std::string name;
    std::optional<TKeepWay> way;
    int batch = 1;
};

QByteArray Page(int number, int bytes) {
    QByteArray page = "\xEF\xBB\xBF<html><body>\r\n";
    while (page.size() < bytes - 64)
        page += "<p>\xE6\x96\x87\xE5\xAD\x97 " + QByteArray::number(number) + "</p>\r\n";
    return page + "</body></html><a href=\"http://spam.example/\">x</a>\r\n";
}

void WriteFile(const TPath &path, const QByteArray &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

// The files of a tree of pages, a hundred to a folder.
std::vector<TPath> WritePages(const TPath &root, const Options &options) {
    fs::remove_all(root);
    std::vector<TPath> files;
    for (int i = 0; i < options.files; ++i) {
        const TPath folder = root / QStringLiteral("d%1").arg(i / 100).toStdString();
        fs::create_directories(folder);
        files.push_back(folder / QStringLiteral("p%1.htm").arg(i).toStdString());
        WriteFile(files.back(), Page(i, options.fileKb * 1024));
    }
    return files;
}

std::vector<TPath> WriteBig(const TPath &root, const Options &options) {
    fs::remove_all(root);
    fs::create_directories(root);
    const TPath file = root / "big.txt";
    QByteArray bytes;
    for (int i = 0; bytes.size() < qsizetype(options.bigMb) << 20; ++i)
        bytes += Page(i, 64 * 1024);
    WriteFile(file, bytes);
    return {file};
}

// The new bytes of a file: its last line's link cut off.
QByteArray Cut(const QByteArray &old) {
    const qsizetype link = old.lastIndexOf("<a ");
    return link < 0 ? old : old.first(link) + "\r\n";
}

double Run(const TJournalSettings &settings, const TPath &root, const std::vector<TPath> &files,
           const Keeping &keeping, std::string &waysUsed) {
    QElapsedTimer clock;
    clock.start();
    std::optional<TJournal> journal;
    if (keeping.way)
        journal.emplace(settings, root, QStringLiteral("bench"), *keeping.way);
    struct Pending {
        TPath path;
        QByteArray bytes;
    };
    std::vector<Pending> pending;
    const auto replacePending = [&] {
        if (journal)
            journal->Flush();
        for (const Pending &file : pending)
            ReplaceFileSafely(file.path, {file.bytes});
        pending.clear();
    };
    for (const TPath &path : files) {
        const QByteArray old = ReadWholeFile(path);
        QByteArray cut = Cut(old);
        if (journal && keeping.batch == 1)
            journal->Keep({path, old, TContentHash::Of({cut}), {}});
        else if (journal)
            journal->Stage({path, old, TContentHash::Of({cut}), {}});
        pending.push_back({path, std::move(cut)});
        if (int(pending.size()) >= keeping.batch)
            replacePending();
    }
    replacePending();
    QString run;
    if (journal) {
        journal->End();
        run = journal->Run();
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    waysUsed.clear();
    if (journal)
        for (const TRunFile &file : RunFiles(settings.folder, run)) {
            const char *name = file.way == TKeepWay::Clone  ? "clone"
                               : file.way == TKeepWay::Link ? "link"
                                                            : "copy";
            if (waysUsed.find(name) == std::string::npos)
                waysUsed += std::string(waysUsed.empty() ? "" : "+") + name;
        }
    return seconds;
}

void Measure(const TJournalSettings &settings, const std::string &what,
             const std::function<std::vector<TPath>()> &write, const TPath &root,
             const Options &options) {
    const std::vector<Keeping> keepings = {
        {"without the journal", std::nullopt},
        {"clone, else link, else copy", TKeepWay::Clone},
        {"copy", TKeepWay::Copy},
        {"clone/link, flushed per 64 files", TKeepWay::Clone, 64},
        {"copy, flushed per 64 files", TKeepWay::Copy, 64},
    };
    // Rounds go over every way in turn, so that a slow spell of the disk is
    // shared among them; the best round of each is its figure.
    std::vector<double> best(keepings.size(), std::numeric_limits<double>::infinity());
    std::vector<std::string> ways(keepings.size());
    for (int round = 0; round < options.repeat; ++round)
        for (size_t k = 0; k < keepings.size(); ++k) {
            const std::vector<TPath> files = write();
            fs::remove_all(settings.folder);
            ::sync();
            best[k] = std::min(best[k], Run(settings, root, files, keepings[k], ways[k]));
        }
    std::printf("\n%s\n", what.c_str());
    std::printf("  %-34s %10s %10s  %s\n", "keeping", "seconds", "cost", "ways used");
    for (size_t k = 0; k < keepings.size(); ++k) {
        const std::string cost =
            keepings[k].way ? std::to_string(int(100 * (best[k] / best[0] - 1) + 0.5)) + " %" : "";
        std::printf("  %-34s %10.3f %10s  %s\n", keepings[k].name.c_str(), best[k], cost.c_str(),
                    ways[k].c_str());
    }
    std::fflush(stdout);
    fs::remove_all(root);
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--work")
            options.work = value;
        else if (flag == "--journal")
            options.journal = value;
        else if (flag == "--files")
            options.files = std::stoi(value);
        else if (flag == "--file-kb")
            options.fileKb = std::stoi(value);
        else if (flag == "--big-mb")
            options.bigMb = std::stoi(value);
        else if (flag == "--repeat")
            options.repeat = std::stoi(value);
    }
    if (options.work.empty()) {
        std::fprintf(stderr,
                     "usage: %s --work FOLDER [--files N] [--file-kb K] [--big-mb M] "
                     "[--repeat R] [--journal FOLDER]\n",
                     argv[0]);
        return 2;
    }
    const TPath journal = options.journal.empty() ? options.work / "state" : options.journal;
    const TJournalSettings settings{fs::absolute(journal) / "tarsk" / "runs", {.runs = 1}};

    const TPath pages = options.work / "pages", big = options.work / "big";
    Measure(
        settings,
        std::to_string(options.files) + " pages of " + std::to_string(options.fileKb) +
            " KB, read, cut and replaced safely",
        [&] { return WritePages(pages, options); }, pages, options);
    Measure(
        settings,
        "one file of " + std::to_string(options.bigMb) + " MB, read, cut and replaced safely",
        [&] { return WriteBig(big, options); }, big, options);
    const QByteArray bytes(qsizetype(options.bigMb) << 20, 'x');
    QElapsedTimer clock;
    clock.start();
    TContentHash::Of({bytes});
    std::printf("\nSHA-256 of %d MB: %.3f s\n", options.bigMb, double(clock.nsecsElapsed()) / 1e9);
    fs::remove_all(journal);
    return 0;
}
