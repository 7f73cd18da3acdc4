// The benchmark: runs the program's jobs through TForm1 on the offscreen
// platform against the floors and the shell tools of the same work, all in one
// run, and prints a table of ratios. It never fails on a time.

#include "Application.h"
#include "Contenders.h"
#include "Corpus.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>

namespace {

namespace fs = std::filesystem;
using contenders::Seconds;

struct Options {
    int files = 10000;
    int repeat = 3;
    std::int64_t bigBytes = 80ll << 20;
    TPath work;
    std::string only = "utf8,cp936,convert,memory"; // the groups of figures to run
    std::string child; // "convert", "walk" or "idle": run one job and report nothing
    TPath childFolder;
};

struct Row {
    std::string figure, ours, comparison, ratio, goal;
    std::string met;
};

std::string Verdict(bool met) {
    return met ? "yes" : "NO";
}

std::string Format(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// `n` with a comma between groups of three digits.
std::string Count(long long n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

void Say(const std::string &what) {
    std::cerr << "bench: " << what << std::endl;
}

// Lets the window catch up, its delayed refresh of the work buffer included.
void SettleWindow() {
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest time between two turns of the event loop while `work` runs, in
// milliseconds: a zero-interval timer fires on every turn.
double LongestPauseMs(const std::function<void()> &work) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    clock.start();
    work();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

class Bench {
public:
    explicit Bench(const Options &options) : options_(options) { form_.show(); }

    void MakeCorpus() {
        Say("writing the corpus in " + options_.work.string());
        const int files = options_.files;
        pages_ =
            corpus::WriteTemplateTree(Tree("utf8"), files, corpus::PageEncoding::Utf8WithSignature);
        corpus::WriteTemplateTree(Tree("cp936"), files, corpus::PageEncoding::CodePage936);
        fs::create_directories(Tree("big"));
        corpus::WriteBigLegacyText(BigFile(), options_.bigBytes);
        if (options_.only.find("memory") != std::string::npos)
            corpus::WriteWideTree(Tree("wide"), files * 20);
    }

    void LinkFigures(const char *tree, bool utf8Mode) {
        (utf8Mode ? form_.RadioButton1 : form_.RadioButton2)->setChecked(true);
        const std::string mode = utf8Mode ? "UTF-8 mode" : "UNICODE mode";
        const TPath ours = Scratch("ours"), floor = Scratch("floor");
        double cut = Infinity(), cutFloor = Infinity();
        bool same = true;
        Say("cutting the links, " + mode);
        for (int round = 0; round < options_.repeat; ++round) {
            cut = std::min(cut, TimedOnFreshCopy(tree, ours, [&] { Cut(ours); }));
            cutFloor = std::min(cutFloor, TimedOnFreshCopy(tree, floor, [&] {
                                    contenders::CutLoop(floor, ".htm");
                                }));
            same = same && contenders::SameTrees(ours, floor);
        }
        AddRatio("cut the links of " + Count(pages_) + " .htm pages, " + mode +
                     (same ? "" : " (the floor wrote other bytes!)"),
                 cut, "bare C++ loop with safe replacement", cutFloor, cut / cutFloor, 1.15, false);

        // The longest pause is one slow disk flush away from an outlier: the
        // best round is the figure, the worst is shown beside it.
        double pause = Infinity(), worstPause = 0;
        for (int round = 0; round < options_.repeat; ++round) {
            CopyFresh(tree, ours);
            WarmCache(ours);
            const double longest = LongestPauseMs([&] { Cut(ours); });
            pause = std::min(pause, longest);
            worstPause = std::max(worstPause, longest);
        }
        rows_.push_back({"longest time the window does not answer during the cut, " + mode,
                         Format("%.1f ms", pause), Format("worst round %.1f ms", worstPause), "",
                         "<= 50 ms", Verdict(pause <= 50)});

        Say("re-scanning the cleaned tree, " + mode);
        double rescan = Infinity(), readFloor = Infinity(), sed = Infinity();
        // A re-scan takes a few tens of milliseconds: more rounds steady it.
        for (int round = 0; round < 5 * options_.repeat; ++round) {
            rescan = std::min(rescan, TimedWarm(ours, [&] { Cut(ours); }));
            readFloor =
                std::min(readFloor, TimedWarm(ours, [&] { contenders::ReadLoop(ours, ".htm"); }));
        }
        for (int round = 0; round < options_.repeat; ++round) {
            sed =
                std::min(sed, TimedWarm(ours, [&] {
                             contenders::RunChild({"find", ours.string(), "-name", "*.htm", "-exec",
                                                   "sed", "-i", "$ s/<a.*$//", "{}", "+"});
                         }));
        }
        AddRatio("re-scan of the cleaned tree, " + mode, rescan, "bare C++ read loop", readFloor,
                 rescan / readFloor, 1.5, false);
        AddRatio("re-scan of the cleaned tree, " + mode, rescan, "find -exec sed -i, C locale", sed,
                 sed / rescan, 3, true);
    }

    void ConversionFigure() {
        Say("converting the big file");
        const TPath folder = Scratch("convert"), converted = folder / "big.txt";
        const std::string iconvOut = Scratch("iconv.txt").string();
        double ours = Infinity(), iconv = Infinity(), floor = Infinity();
        bool same = true;
        for (int round = 0; round < options_.repeat; ++round) {
            ours = std::min(ours, TimedOnFreshCopy("big", folder, [&] {
                                form_.ConvertFileList(folder, ".*", "utf8");
                            }));
            const QByteArray utf8 = ReadWholeFile(converted);
            fs::remove(iconvOut);
            iconv = std::min(iconv, TimedWarm(BigFile(), [&] {
                                 contenders::RunChild(
                                     {"iconv", "-f", "CP936", "-t", "UTF-8", BigFile().string()},
                                     iconvOut);
                             }));
            same = same && utf8 == "\xEF\xBB\xBF" + ReadWholeFile(iconvOut);
            // The floor reads the file and replaces it safely with the bytes
            // the program wrote, converting nothing.
            floor = std::min(floor, TimedOnFreshCopy("big", folder, [&] {
                                 contenders::ReadLoop(folder, ".txt");
                                 ReplaceFileSafely(converted, {utf8});
                             }));
        }
        const std::string figure = "GB->UTF8 of the " +
                                   Format("%.0f", double(SizeOf(BigFile())) / (1 << 20)) +
                                   " MB file" + (same ? "" : " (iconv wrote other bytes!)");
        AddRatio(figure, ours, "iconv -f CP936 -t UTF-8 to a file", iconv, iconv / ours, 1.5, true);
        rows_.push_back({figure, Format("%.3f s", ours),
                         Format("read and safe replacement of the same bytes %.3f s", floor),
                         Format("%.2fx", ours / floor), "(the limit of a safe rewrite)", "-"});
    }

    void MemoryFigures(const std::string &self) {
        Say("measuring peak memory in child processes");
        idleMb_ = PeakOfChild({self, "--child", "idle"}).megabytes;
        CopyFresh("big", Scratch("convert"));
        const ChildPeak convert =
            PeakOfChild({self, "--child", "convert", Scratch("convert").string()});
        const double size = double(SizeOf(BigFile())) / (1 << 20);
        rows_.push_back({"peak memory converting the big file",
                         Format("%.0f MB", convert.megabytes), Format("file %.0f MB", size),
                         Format("%.2fx the file", convert.megabytes / size), "<= 4x",
                         Verdict(convert.megabytes <= 4 * size)});
        WarmCache(Tree("wide"));
        const ChildPeak walk = PeakOfChild({self, "--child", "walk", Tree("wide").string()});
        rows_.push_back({"peak memory walking " + Count(options_.files * 20LL) + " small files",
                         Format("%.0f MB", walk.megabytes), Format("walk %.1f s", walk.seconds), "",
                         "<= 200 MB", Verdict(walk.megabytes <= 200)});
    }

    void Print() const {
        std::cout << "| figure | ours | comparison | ratio | goal | met? |\n"
                  << "|---|---|---|---|---|---|\n";
        for (const Row &row : rows_)
            std::cout << "| " << row.figure << " | " << row.ours << " | " << row.comparison << " | "
                      << row.ratio << " | " << row.goal << " | " << row.met << " |\n";
        std::cout << "\nBest of " << options_.repeat << " rounds per contender ("
                  << 5 * options_.repeat
                  << " for the re-scans), alternating, each on a warm cache.\n";
        if (idleMb_ > 0)
            std::cout << "Peak memory includes the " << Format("%.0f MB", idleMb_)
                      << " an idle window takes.\n";
    }

private:
    static double Infinity() { return std::numeric_limits<double>::infinity(); }
    static std::int64_t SizeOf(const TPath &file) { return std::int64_t(fs::file_size(file)); }
    static void WarmCache(const TPath &root) { contenders::WarmCache(root); }

    TPath Tree(const char *name) const { return options_.work / name; }

    struct ChildPeak {
        double megabytes = std::numeric_limits<double>::infinity(); // unknown: never met
        double seconds = 0;
    };

    // Runs one job of this program in a child process, which reports its own
    // peak resident set: a child started from this process would otherwise
    // count this process's pages too.
    ChildPeak PeakOfChild(const std::vector<std::string> &argv) const {
        const TPath report = Scratch("peak.txt");
        const contenders::ChildRun run = contenders::RunChild(argv, report.string());
        ChildPeak peak;
        peak.seconds = run.seconds;
        const QByteArray kilobytes = ReadWholeFile(report).trimmed();
        if (run.exitCode == 0 && kilobytes.toLong() > 0)
            peak.megabytes = kilobytes.toDouble() / 1024;
        return peak;
    }
    TPath BigFile() const { return Tree("big") / "big.txt"; }
    TPath Scratch(const char *name) const { return options_.work / "scratch" / name; }

    void Cut(const TPath &tree) { form_.MakeFileList(tree, ".htm"); }

    void CopyFresh(const char *tree, const TPath &copy) {
        fs::create_directories(copy.parent_path());
        contenders::CopyTree(Tree(tree), copy);
    }

    template <class Work> double TimedWarm(const TPath &root, Work work) {
        WarmCache(root);
        return Seconds(work);
    }

    template <class Work> double TimedOnFreshCopy(const char *tree, const TPath &copy, Work work) {
        CopyFresh(tree, copy);
        return TimedWarm(copy, work);
    }

    void AddRatio(const std::string &figure, double ours, const std::string &against, double theirs,
                  double ratio, double goal, bool faster) {
        rows_.push_back({figure, Format("%.3f s", ours), against + Format(" %.3f s", theirs),
                         Format(faster ? "%.2fx faster" : "%.2fx", ratio),
                         Format(faster ? ">= %.1fx faster" : "<= %.2fx", goal),
                         Verdict(faster ? ratio >= goal : ratio <= goal)});
    }

    Options options_;
    TForm1 form_;
    int pages_ = 0;
    double idleMb_ = 0;
    std::vector<Row> rows_;
};

// The largest resident set of this process so far, in kilobytes.
long PeakKilobytes() {
    const QByteArray status = ReadWholeFile("/proc/self/status");
    const qsizetype at = status.indexOf("VmHWM:");
    return at < 0 ? 0 : status.mid(at + 6).simplified().split(' ').value(0).toLong();
}

// Runs one job with the window up, lets the window show the result, and
// prints the peak resident set in kilobytes.
int RunChildJob(const Options &options) {
    TForm1 form;
    form.show();
    if (options.child == "convert")
        form.ConvertFileList(options.childFolder, ".*", "utf8");
    else if (options.child == "walk")
        form.MakeFileList(options.childFolder, ".htm");
    SettleWindow();
    std::cout << PeakKilobytes() << std::endl;
    return 0;
}

Options Parse(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const std::string value = i + 1 < argc ? argv[++i] : "";
        if (name == "--files")
            options.files = std::stoi(value);
        else if (name == "--repeat")
            options.repeat = std::stoi(value);
        else if (name == "--big-mb")
            options.bigBytes = std::stoll(value) << 20;
        else if (name == "--work")
            options.work = value;
        else if (name == "--only")
            options.only = value;
        else if (name == "--child" && i + 1 < argc)
            options.child = value, options.childFolder = argv[++i];
        else if (name == "--child")
            options.child = value;
        else
            throw std::invalid_argument("unknown option " + name);
    }
    return options;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const Options options = Parse(argc, argv);
    TApplication app(argc, argv);
    if (!options.child.empty())
        return RunChildJob(options);
    if (options.work.empty()) {
        std::cerr << "usage: tarsk_bench --work FOLDER [--files N] [--repeat R] [--big-mb M]"
                     " [--only utf8,cp936,convert,memory]\n";
        return 2;
    }
    Bench bench(options);
    const auto wanted = [&](const char *group) {
        return options.only.find(group) != std::string::npos;
    };
    bench.MakeCorpus();
    if (wanted("utf8"))
        bench.LinkFigures("utf8", true);
    if (wanted("cp936"))
        bench.LinkFigures("cp936", false);
    if (wanted("convert"))
        bench.ConversionFigure();
    if (wanted("memory"))
        bench.MemoryFigures(argv[0]);
    bench.Print();
    return 0;
}
