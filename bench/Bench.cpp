// The benchmark: runs the program's jobs through TForm1 on the offscreen
// platform against the floors and the shell tools of the same work, all in one
// run, and prints a table of ratios. It never fails on a time.

#include "Contenders.h"
#include "Corpus.h"
#include "Hostile.h"
#include "Unit1.h"
#include "settings/JournalEnvironment.h"
#include "jobs/WorkBufferSink.h"
#include "journal/Retention.h"
#include "journal/Writer.h"
#include "widgets/Application.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <map>
#include <string_view>
#include <thread>
#include <tuple>

namespace {

// A run's steps turn the window's event loop, as the window's own runs do.
class TWindowStepSink : public TRunSink {
public:
    void Step() override { TApplication::ProcessMessages(); }
};

namespace fs = std::filesystem;
using contenders::Seconds;

struct Options {
    int files = 10000;
    int repeat = 3;
    std::int64_t bigBytes = 80ll << 20;
    std::int64_t hugeBytes = 1024ll << 20; // 0: no huge figures
    TPath work;
    // The tree the dry run and its peers read, and the cut cuts: a folder of
    // real sites (see bench/real-sites), else the template tree.
    TPath sites;
    int millionFiles = 1000000;
    // The groups of figures to run.
    std::string only =
        "utf8,evidence,hostile,cp936,convert,huge,folder,site,scale,journal,memory,peers,million";
    // "convert", "walk", "idle" or "dry-run": run one job and report nothing
    // but its peak memory
    std::string child;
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
    Bench(const Options &options, std::string self) : options_(options), self_(std::move(self)) {
        form_.show();
    }

    bool Wanted(const char *group) const {
        return options_.only.find(group) != std::string::npos &&
               (std::string_view(group) != "huge" || options_.hugeBytes > 0);
    }

    // Writes the files of the figures wanted.
    void MakeCorpus() {
        Say("writing the corpus in " + options_.work.string());
        const int files = options_.files;
        if (Wanted("utf8") || Wanted("evidence") || Wanted("scale") || Wanted("journal"))
            pages_ = corpus::WriteTemplateTree(Tree("utf8"), files,
                                               corpus::PageEncoding::Utf8WithSignature);
        if (Wanted("cp936") || Wanted("site"))
            pages_ =
                corpus::WriteTemplateTree(Tree("cp936"), files, corpus::PageEncoding::CodePage936);
        if (Wanted("convert") || Wanted("memory") || Wanted("journal")) {
            fs::create_directories(Tree("big"));
            corpus::WriteBigLegacyText(Tree("big") / kBigName, options_.bigBytes);
        }
        if (Wanted("huge")) {
            fs::create_directories(Tree("huge"));
            corpus::WriteBigLegacyText(Tree("huge") / kBigName, options_.hugeBytes);
        }
        if (Wanted("folder"))
            corpus::WriteLegacyFolder(Tree("folder"), files);
        if (Wanted("memory"))
            corpus::WriteWideTree(Tree("wide"), files * 20);
        if (Wanted("peers")) {
            if (options_.sites.empty())
                corpus::WriteTemplateTree(Tree("sites"), files,
                                          corpus::PageEncoding::Utf8WithSignature);
            else
                contenders::CopyTree(options_.sites, Tree("sites"));
        }
        if (Wanted("million"))
            corpus::WriteInfectedTree(Tree("million"), options_.millionFiles, 100);
    }

    // The command line's dry run over the tree of sites against the programs
    // a user would pick to read and find in it, each over every file of the
    // same tree: ripgrep and grep looking for a pattern no file holds, so
    // that they read every byte, and yara with one rule of that pattern. A
    // peer that is not installed is skipped, and the table says so. Then
    // what of the processors the dry run used.
    void PeerFigures() {
        if (!HasCommandLine())
            return;
        const TPath sites = Tree("sites");
        const std::string tree = Count(FilesUnder(sites)) + " files (" +
                                 (options_.sites.empty() ? "the template tree" : "real sites") +
                                 ")";
        Say("reading " + tree + " by the dry run and its peers");
        const std::string nowhere = "tarsk-bench-nowhere-[0-9]{8}";
        const TPath rule = Scratch("nowhere.yar");
        fs::create_directories(rule.parent_path());
        contenders::WriteFile(rule, QByteArray::fromStdString("rule nowhere { strings: $a = /" +
                                                              nowhere + "/ condition: $a }\n"));
        struct Peer {
            std::string name;
            std::vector<std::string> argv;
            bool present = false;
            double seconds = Infinity();
            int exitCode = 0;
        };
        std::vector<Peer> peers = {
            {"rg -l (ripgrep, every file read, all cores)",
             {"rg", "-l", "-uuu", "-e", nowhere, sites}},
            {"grep -rlE (one thread)", {"grep", "-rlE", nowhere, sites}},
            {"yara -r, one rule", {"yara", "-r", rule.string(), sites.string()}},
        };
        for (Peer &peer : peers)
            peer.present = OnPath(peer.argv.front());
        contenders::ChildRun best;
        best.seconds = Infinity();
        for (int round = 0; round < options_.repeat; ++round) {
            WarmCache(sites);
            const contenders::ChildRun run =
                contenders::RunChild({TARSK_PROGRAM, "cut", "--dry-run", "--quiet", sites.string()},
                                     Scratch("dry-run.txt").string(), FreshCommandLineJournal());
            if (run.seconds < best.seconds)
                best = run;
            for (Peer &peer : peers)
                if (peer.present) {
                    const contenders::ChildRun theirs =
                        contenders::RunChild(peer.argv, "/dev/null");
                    peer.seconds = std::min(peer.seconds, theirs.seconds);
                    // 1 is "nothing found", as it should be.
                    peer.exitCode = theirs.exitCode > 1 ? theirs.exitCode : peer.exitCode;
                }
        }
        const std::string figure = "dry run of the default cut over " + tree + ", command line" +
                                   (best.exitCode == 0 ? "" : " (exit status not 0!)");
        for (const Peer &peer : peers) {
            const std::string trouble =
                peer.exitCode > 1 ? " (exit status " + std::to_string(peer.exitCode) + "!)" : "";
            if (!peer.present)
                rows_.push_back({figure, Format("%.3f s", best.seconds),
                                 peer.name + ": not installed, skipped", "", "", "-"});
            else if (peer.argv.front() == "rg")
                rows_.push_back({figure, Format("%.3f s", best.seconds),
                                 peer.name + trouble + Format(" %.3f s", peer.seconds),
                                 Format("%.2fx its speed", peer.seconds / best.seconds),
                                 ">= 0.50x its speed",
                                 Verdict(peer.seconds / best.seconds >= 0.5)});
            else
                rows_.push_back({figure, Format("%.3f s", best.seconds),
                                 peer.name + trouble + Format(" %.3f s", peer.seconds),
                                 Format("%.2fx", best.seconds / peer.seconds), "(a peer)", "-"});
        }
        rows_.push_back({"processor use of that dry run",
                         Format("%.2f s of processor time", best.processorSeconds),
                         Format("wall %.3f s", best.seconds),
                         Format("%.1f cores used", best.processorSeconds / best.seconds) + " of " +
                             std::to_string(std::thread::hardware_concurrency()),
                         "(shown)", "-"});
    }

    // The command line's default cut of the tree of sites against a bare loop
    // that reads every page it would read and replaces those it changed with
    // the bytes it wrote, as many replacements in flight as it has writers.
    void SitesCutFigure() {
        if (!HasCommandLine())
            return;
        Say("cutting the tree of sites, command line");
        const TPath ours = Scratch("sites-cut"), floorTree = Scratch("sites-floor");
        const std::vector<std::string> pages = {".htm", ".html", ".shtml", ".php", ".js", ".tpl"};
        std::map<TPath, QByteArray> changed;
        double cut = Infinity(), floor = Infinity();
        bool fine = true, same = true;
        for (int round = 0; round < options_.repeat; ++round) {
            CopyFresh("sites", ours);
            WarmCache(ours);
            const contenders::ChildRun run =
                contenders::RunChild({TARSK_PROGRAM, "cut", "--quiet", ours.string()},
                                     Scratch("cut.txt").string(), FreshCommandLineJournal());
            cut = std::min(cut, run.seconds);
            fine = fine && run.exitCode == 0;
            if (round == 0)
                changed = contenders::ChangedFiles(Tree("sites"), ours);
            CopyFresh("sites", floorTree);
            floor = std::min(floor, TimedWarm(floorTree, [&] {
                                 contenders::ReplaceConcurrently(floorTree, pages, changed,
                                                                 contenders::kReplacementsInFlight);
                             }));
            same = same && contenders::SameTrees(ours, floorTree);
        }
        AddRatio(
            "default cut of " + Count(FilesUnder(Tree("sites"))) + " files, " +
                Count(qint64(changed.size())) + " changed, command line" +
                (fine ? "" : " (exit status not 0!)") +
                (same ? "" : " (the floor wrote other bytes!)"),
            cut,
            "bare C++ loop reading every page, replacing the same pages with the same bytes, " +
                std::to_string(contenders::kReplacementsInFlight) + " in flight",
            floor, cut / floor, 1.5, false);
        fs::remove_all(ours);
        fs::remove_all(floorTree);
    }

    // A million files of a kilobyte, one in a hundred infected: the peak
    // memory of the command line's dry run, and of its cut under the open-file
    // limit most systems give a service, which must complete and change every
    // infected file. Each is measured by time(1), of that process alone.
    void MillionFigures() {
        if (!HasCommandLine())
            return;
        const TPath tree = Tree("million");
        const std::string what = Count(options_.millionFiles) + " files of 1 KB, 1 % infected";
        if (!OnPath("/usr/bin/time")) {
            rows_.push_back({"peak memory over " + what, "", "/usr/bin/time not installed, skipped",
                             "", "", "-"});
            return;
        }
        Say("the dry run and the cut of " + what);
        WarmCache(tree);
        const TPath peakFile = Scratch("million-peak.txt"), output = Scratch("million.txt");
        const auto measured = [&](const std::string &limit, const char *dryRun) {
            std::vector<std::string> argv = {"bash",
                                             "-c",
                                             limit + "exec /usr/bin/time -f %M -o \"$0\" \"$@\"",
                                             peakFile.string(),
                                             TARSK_PROGRAM,
                                             "cut",
                                             "--quiet"};
            if (*dryRun)
                argv.push_back(dryRun);
            argv.push_back(tree.string());
            const contenders::ChildRun run =
                contenders::RunChild(argv, output.string(), FreshCommandLineJournal());
            const double megabytes = ReadWholeFile(peakFile).trimmed().toDouble() / 1024;
            return std::tuple{run, megabytes, ReadWholeFile(output)};
        };
        const auto [dry, dryMb, dryReport] = measured("", "--dry-run");
        const auto [cut, cutMb, cutReport] = measured("ulimit -n 1024 && ", "");
        const int infected = (options_.millionFiles + 99) / 100;
        const auto addPeak = [&](const std::string &run, const contenders::ChildRun &child,
                                 double megabytes) {
            rows_.push_back(
                {"peak memory of the " + run + " over " + what +
                     (child.exitCode == 0 ? "" : " (exit status not 0!)"),
                 Format("%.0f MB", megabytes),
                 Format("%.1f s, ", child.seconds) +
                     Format("%.1f us a file", child.seconds * 1e6 / options_.millionFiles),
                 "", "<= 128 MB", Verdict(child.exitCode == 0 && megabytes <= 128)});
        };
        addPeak("dry run", dry, dryMb);
        addPeak("cut under ulimit -n 1024", cut, cutMb);
        const qsizetype summary = cutReport.lastIndexOf("files visited");
        const QByteArray changed =
            summary < 0 ? QByteArray() : cutReport.mid(summary).split(',').value(0);
        const bool all = changed.contains(QByteArray::number(infected) + " changed");
        rows_.push_back(
            {"cut of " + what + " under ulimit -n 1024",
             "exit status " + std::to_string(cut.exitCode) + ", " + changed.trimmed().toStdString(),
             Count(infected) + " infected", "", "completes, each infected file cut",
             Verdict(cut.exitCode == 0 && all)});
        (void)dryReport;
    }

    void LinkFigures(const char *tree, bool utf8Mode) {
        (utf8Mode ? form_.RadioButton1 : form_.RadioButton2)->setChecked(true);
        const std::string mode = utf8Mode ? "UTF-8 mode" : "UNICODE mode";
        const TPath ours = Scratch("ours"), other = Scratch("other");
        double cut = Infinity(), oneWriter = Infinity(), inFlight = Infinity(), sed = Infinity();
        CommandLineRuns commandLine;
        bool same = true;
        Say("cutting the links, " + mode);
        for (int round = 0; round < options_.repeat; ++round) {
            const double roundCut = TimedOnFreshCopy(tree, ours, [&] { Cut(ours); });
            cut = std::min(cut, roundCut);
            TimeCommandLine(commandLine, tree, other,
                            {"cut", "--ext", ".htm", "--encoding", utf8Mode ? "utf8" : "unicode",
                             other.string()},
                            ours, roundCut);
            oneWriter = std::min(oneWriter, TimedOnFreshCopy(tree, other, [&] {
                                     contenders::CutLoop(other, ".htm");
                                 }));
            same = same && contenders::SameTrees(ours, other);
            inFlight = std::min(inFlight, TimedOnFreshCopy(tree, other, [&] {
                                    contenders::CutLoopConcurrently(
                                        other, ".htm", contenders::kReplacementsInFlight);
                                }));
            same = same && contenders::SameTrees(ours, other);
            sed = std::min(
                sed, TimedOnFreshCopy(tree, other, [&] { contenders::FindSedCut(other, ".htm"); }));
        }
        const std::string figure = "cut the links of " + Count(pages_) + " .htm pages, " + mode;
        // One writer waits for each flush in turn; the disk's own limit is as
        // many flushes in flight as the program keeps, and that is the goal.
        rows_.push_back(
            {figure + (same ? "" : " (a floor wrote other bytes!)"), Format("%.3f s", cut),
             "bare C++ loop with safe replacement, one writer" + Format(" %.3f s", oneWriter),
             Format("%.2fx", cut / oneWriter), "(one flush at a time)", "-"});
        AddRatio(figure, cut,
                 "bare C++ loop with safe replacement, " +
                     std::to_string(contenders::kReplacementsInFlight) + " replacements in flight",
                 inFlight, cut / inFlight, 1.0, false);
        AddRatio(figure, cut, "find -exec sed -i on a fresh copy, C locale, no flush", sed,
                 cut / sed, 1.0, false);
        AddCommandLineRow(figure, commandLine, cut);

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
        double rescan = Infinity(), readFloor = Infinity(), sedRescan = Infinity();
        // A re-scan takes a few tens of milliseconds: more rounds steady it.
        for (int round = 0; round < 5 * options_.repeat; ++round) {
            rescan = std::min(rescan, TimedWarm(ours, [&] { Cut(ours); }));
            readFloor =
                std::min(readFloor, TimedWarm(ours, [&] { contenders::ReadLoop(ours, ".htm"); }));
        }
        for (int round = 0; round < options_.repeat; ++round)
            sedRescan =
                std::min(sedRescan, TimedWarm(ours, [&] { contenders::FindSedCut(ours, ".htm"); }));
        AddRatio("re-scan of the cleaned tree, " + mode, rescan, "bare C++ read loop", readFloor,
                 rescan / readFloor, 1.0, false);
        AddRatio("re-scan of the cleaned tree, " + mode, rescan, "find -exec sed -i, C locale",
                 sedRescan, sedRescan / rescan, 3, true);
    }

    // The command line's default cut, which surveys the whole site before it
    // cuts, against the window's rule over the same pages; both whole
    // processes on fresh copies. The pages end in a link after </html> to a
    // host nothing else links, so both cut every page, and alike.
    void EvidenceFigure(const char *tree) {
        if (!HasCommandLine())
            return;
        Say("cutting by the evidence and by the last line, command line");
        const TPath evidence = Scratch("evidence"), lastLine = Scratch("last-line");
        CommandLineRuns byEvidence, byLastLine;
        for (int round = 0; round < options_.repeat; ++round) {
            TimeCommandLine(byLastLine, tree, lastLine,
                            {"cut", "--ext", ".htm", "--rule", "last-line", lastLine.string()},
                            lastLine);
            TimeCommandLine(byEvidence, tree, evidence, {"cut", "--ext", ".htm", evidence.string()},
                            lastLine);
        }
        const bool fine = byEvidence.failedStatus == 0 && byLastLine.failedStatus == 0;
        AddRatio("default cut (evidence) of " + Count(pages_) + " .htm pages, command line" +
                     (fine ? "" : " (exit status not 0!)") +
                     (byEvidence.same ? "" : " (wrote other bytes than the last-line rule!)"),
                 byEvidence.seconds, "--rule last-line", byLastLine.seconds,
                 byEvidence.seconds / byLastLine.seconds, 1.3, false);
    }

    // Each hostile ending on a page of 1 MiB against the same ending on a
    // page of a twentieth of it, after a small page and as the whole page,
    // the worse placement counting: read as the evidence cut reads it, and
    // the command line's dry run over a folder of just that page. Either
    // must cost 20 times as much, and as the scale figure allows for a cut of
    // 10 times the pages, a fifth more a unit. Then the peak memory of the
    // dry run of the 1 MiB page against that of a plain page as big.
    void HostileFigures() {
        constexpr qsizetype kBig = 1 << 20, kTimes = 20, kSmall = kBig / kTimes;
        constexpr double kGoal = kTimes * 1.2, kMemoryGoal = 4;
        Say("reading hostile page endings");
        const double plainPeak = DryRun(hostile::PlainPage(kBig), ".htm").megabytes;
        for (const hostile::TEnding &ending : hostile::Endings()) {
            HostileScaling read, dryRun;
            double peak = 0;
            bool fine = true;
            for (const auto placement :
                 {hostile::Placement::AfterPage, hostile::Placement::WholePage}) {
                const QString bigPage = hostile::HostilePage(ending, placement, kBig);
                const QString smallPage = hostile::HostilePage(ending, placement, kSmall);
                const char *where = placement == hostile::Placement::AfterPage
                                        ? "after a page"
                                        : "as the whole page";
                double bigRead = Infinity(), smallRead = Infinity();
                int cut = 0;
                // A small page reads in a few milliseconds: more rounds steady it.
                for (int round = 0; round < 5 * options_.repeat; ++round) {
                    bigRead = std::min(bigRead, Seconds([&] {
                                           cut =
                                               hostile::CutAsTheEvidenceDoes(bigPage, ending.kind);
                                       }));
                    // As many bytes read as the big page's, in pages of the small size.
                    smallRead = std::min(smallRead, Seconds([&] {
                                                        for (int page = 0; page < kTimes; ++page)
                                                            hostile::CutAsTheEvidenceDoes(
                                                                smallPage, ending.kind);
                                                    }) / kTimes);
                }
                read.Keep(bigRead, smallRead, where, ", " + std::to_string(cut) + " cut");
                double bigRun = Infinity(), smallRun = Infinity();
                for (int round = 0; round < options_.repeat; ++round) {
                    const ChildPeak big = DryRun(bigPage, ending.suffix);
                    const ChildPeak small = DryRun(smallPage, ending.suffix);
                    bigRun = std::min(bigRun, big.seconds);
                    smallRun = std::min(smallRun, small.seconds);
                    peak = std::max(peak, big.megabytes);
                    fine = fine && big.exitCode == 0 && small.exitCode == 0;
                }
                dryRun.Keep(bigRun, smallRun, where, "");
            }
            const std::string figure = "hostile ending: " + ending.name + ", 1 MiB page";
            const auto addScaling = [&](const std::string &what, const HostileScaling &scaling,
                                        const char *format, double unit) {
                rows_.push_back({figure + ", " + what + " (" + scaling.where + ")",
                                 Format(format, scaling.big / unit) + scaling.note,
                                 "1/20 of it " + Format(format, scaling.small / unit),
                                 Format("%.1fx", scaling.Ratio()), Format("<= %.0fx", kGoal),
                                 Verdict(scaling.Ratio() <= kGoal)});
            };
            addScaling("read", read, "%.2f ms", 1e-3);
            addScaling(std::string("dry run") + (fine ? "" : " (exit status not 0!)"), dryRun,
                       "%.3f s", 1);
            rows_.push_back({figure + ", peak memory of the dry run", Format("%.0f MB", peak),
                             "a plain 1 MiB page " + Format("%.0f MB", plainPeak),
                             Format("%.2fx", peak / plainPeak), Format("<= %.2fx", kMemoryGoal),
                             Verdict(peak <= kMemoryGoal * plainPeak)});
        }
        fs::remove_all(Scratch("hostile"));
    }

    // GB->UTF8 of the file in `tree` by the window's job against reading the
    // file and replacing it safely with the bytes the job wrote; with the shell
    // tools, against iconv and the command line too.
    void ConversionFigures(const char *tree, bool withShellTools) {
        const TPath folder = Scratch("convert"), converted = Scratch("converted");
        const TPath source = Tree(tree) / kBigName, iconvOut = Scratch("iconv.txt");
        const std::string file = Megabytes(SizeOf(source)) + " file";
        const std::string figure = "GB->UTF8 of the " + file;
        Say("converting the " + file);
        double ours = Infinity(), iconv = Infinity(), floor = Infinity();
        CommandLineRuns commandLine;
        bool same = true;
        for (int round = 0; round < options_.repeat; ++round) {
            ours = std::min(ours, TimedOnFreshCopy(tree, folder, [&] {
                                form_.ConvertFileList(folder, ".*", "utf8");
                            }));
            // What the job wrote is kept aside for the floor to write.
            fs::remove_all(converted);
            fs::rename(folder, converted);
            if (withShellTools) {
                iconv = std::min(
                    iconv, TimedWarm(source, [&] { contenders::IconvToFile(source, iconvOut); }));
                const contenders::MappedFile utf8(converted / kBigName), theirs(iconvOut);
                same = same && utf8.Bytes().startsWith("\xEF\xBB\xBF") &&
                       utf8.Bytes().sliced(3) == theirs.Bytes();
                fs::remove(iconvOut);
            }
            CopyFresh(tree, folder);
            const contenders::MappedFile content(converted / kBigName);
            floor = std::min(floor, TimedWarm(folder, [&] {
                                 contenders::ReadAndReplace(folder / kBigName, content.Bytes());
                             }));
            if (withShellTools)
                TimeCommandLine(commandLine, tree, folder, WindowConversion(folder), converted);
        }
        if (withShellTools)
            AddRatio(figure + (same ? "" : " (iconv wrote other bytes!)"), ours,
                     "iconv -f CP936 -t UTF-8 to a file", iconv, iconv / ours, 1.5, true);
        AddRatio(figure, ours, "read and safe replacement of the same bytes", floor, ours / floor,
                 1.3, false);
        if (withShellTools)
            AddCommandLineRow(figure, commandLine, ours);
        fs::remove_all(converted);
        fs::remove_all(folder);
    }

    void HugeFigures() {
        HugeCutFigure();
        ConversionFigures("huge", false);
        Say("measuring peak memory converting the huge file in a child process");
        AddPeakRow("peak memory converting the " + Megabytes(SizeOf(Tree("huge") / kBigName)) +
                       " file",
                   PeakOfConversion("huge"));
        fs::remove_all(Scratch("convert"));
    }

    // The command line's default cut of a page as big as the huge file, a
    // link planted at its end as on three small pages beside it, against the
    // least a safe replacement of it costs: a copy made in the kernel and
    // flushed.
    void HugeCutFigure() {
        if (!HasCommandLine())
            return;
        const TPath site = Scratch("huge-cut"), page = site / "page.htm";
        const TPath copy = Scratch("huge-copy.htm");
        const QByteArray link = "<a href=\"http://spam.example/\">spam</a>\n";
        std::string figure;
        double ours = Infinity(), floor = Infinity();
        bool fine = true;
        for (int round = 0; round < options_.repeat; ++round) {
            fs::remove_all(site);
            fs::create_directories(site);
            for (const char *name : {"a.htm", "b.htm", "c.htm"})
                contenders::WriteFile(site / name, "<html></html>\n" + link);
            fs::copy_file(Tree("huge") / kBigName, page);
            contenders::AppendFile(page, "</html>\n" + link);
            const auto size = fs::file_size(page);
            figure = "default cut of a " + Megabytes(SizeOf(page)) + " page, its link at its end";
            WarmCache(site);
            const contenders::ChildRun run =
                contenders::RunChild({TARSK_PROGRAM, "cut", "--ext", ".htm", site.string()},
                                     Scratch("cut.txt").string(), FreshCommandLineJournal());
            ours = std::min(ours, run.seconds);
            fine = fine && run.exitCode == 0 && fs::file_size(page) == size - link.size();
            fs::remove(copy);
            WarmCache(site);
            floor =
                std::min(floor, contenders::Seconds([&] { contenders::CopyAndFlush(page, copy); }));
        }
        AddRatio(figure + (fine ? "" : " (the link was not cut!)"), ours,
                 "copy_file_range of it and fsync", floor, ours / floor, 1.3, false);
        fs::remove_all(site);
        fs::remove(copy);
    }

    // GB->UTF8 of a folder of small files by the window's job against a shell
    // loop of iconv and mv, and the command line.
    void FolderFigures() {
        const std::string figure =
            "GB->UTF8 of a folder of " + Count(options_.files) + " small files";
        Say("converting a folder of small files");
        const TPath ours = Scratch("ours"), other = Scratch("other");
        double convert = Infinity(), loop = Infinity();
        CommandLineRuns commandLine;
        for (int round = 0; round < options_.repeat; ++round) {
            convert = std::min(convert, TimedOnFreshCopy("folder", ours, [&] {
                                   form_.ConvertFileList(ours, ".*", "utf8");
                               }));
            loop = std::min(
                loop, TimedOnFreshCopy("folder", other, [&] { contenders::IconvLoop(other); }));
            TimeCommandLine(commandLine, "folder", other, WindowConversion(other), ours);
        }
        AddRatio(figure, convert, "bash loop of iconv and mv, no flush", loop, loop / convert, 3,
                 true);
        AddCommandLineRow(figure, commandLine, convert);
    }

    // The command line's conversion of a whole site with its defaults against
    // find -exec iconv with a rename per file; both whole processes on fresh
    // copies, ours with every flush. Whether both wrote the same text is
    // checked apart, without a signature, since iconv writes none.
    void SiteFigure() {
        if (!HasCommandLine())
            return;
        const TPath ours = Scratch("ours"), other = Scratch("other");
        const std::string figure =
            "GB->UTF8 of a site of " + Count(options_.files) + " files (convert -r), command line";
        Say("converting a site by the command line");
        CommandLineRuns commandLine;
        double find = Infinity();
        for (int round = 0; round < options_.repeat; ++round) {
            find = std::min(
                find, TimedOnFreshCopy("cp936", other, [&] { contenders::FindIconvTree(other); }));
            TimeCommandLine(commandLine, "cp936", ours,
                            {"convert", "--to", "utf8", "-r", ours.string()}, ours);
        }
        CommandLineRuns unsigned_;
        TimeCommandLine(unsigned_, "cp936", ours,
                        {"convert", "--to", "utf8", "-r", "--signature", "never", ours.string()},
                        other);
        const bool fine = commandLine.failedStatus == 0 && unsigned_.failedStatus == 0;
        AddRatio(figure + (fine ? "" : " (exit status not 0!)") +
                     (unsigned_.same ? "" : " (wrote other text than iconv!)"),
                 commandLine.seconds, "find -exec iconv and mv, no flush", find,
                 find / commandLine.seconds, 3, true);
    }

    // The cost per page of a cut of 20 copies of the UTF-8 tree against that
    // of 2 copies: 100,000 pages against 10,000 at 10,000 files a tree.
    void ScaleFigure() {
        constexpr int kFewCopies = 2, kManyCopies = 20;
        form_.RadioButton1->setChecked(true);
        const TPath copies = Scratch("copies");
        double few = Infinity(), many = Infinity();
        Say("cutting the links of " + Count(kManyCopies * pages_) + " pages");
        for (int round = 0; round < options_.repeat; ++round) {
            CopyFreshTimes("utf8", kFewCopies, copies);
            few = std::min(few, TimedWarm(copies, [&] { Cut(copies); }));
            CopyFreshTimes("utf8", kManyCopies, copies);
            many = std::min(many, TimedWarm(copies, [&] { Cut(copies); }));
        }
        fs::remove_all(copies);
        const double perFew = few / (kFewCopies * pages_), perMany = many / (kManyCopies * pages_);
        rows_.push_back(
            {"cost per page of a cut of " + Count(kManyCopies * pages_) + " .htm pages, UTF-8 mode",
             Format("%.0f µs a page", perMany * 1e6),
             "a cut of " + Count(kFewCopies * pages_) + " pages" +
                 Format(" %.0f µs a page", perFew * 1e6),
             Format("%.2fx", perMany / perFew), "<= 1.20x", Verdict(perMany / perFew <= 1.2)});
    }

    // What keeping the old bytes in the undo journal costs the jobs: the same
    // run through the jobs with the journal as its keeper and with none. The
    // journal lies in the corpus folder, on the file system of the files.
    void JournalFigures() {
        Say("measuring what the undo journal costs");
        const auto cost = [&](const std::string &figure, const char *tree, double goal,
                              const std::function<void(const TPath &, TRun &)> &job) {
            const TPath copy = Scratch("journal");
            double kept = Infinity(), bare = Infinity();
            for (int round = 0; round < options_.repeat; ++round) {
                kept = std::min(kept, TimedOnFreshCopy(tree, copy, [&] {
                                    TRunJournal journal(JournalSettingsFromEnvironment,
                                                        QStringLiteral("bench"));
                                    RunJob(copy, &journal, job);
                                }));
                bare = std::min(bare,
                                TimedOnFreshCopy(tree, copy, [&] { RunJob(copy, nullptr, job); }));
            }
            rows_.push_back({figure + ", keeping the old bytes", Format("%.3f s", kept),
                             Format("the same run keeping nothing %.3f s", bare),
                             Format("%+.0f %%", (kept / bare - 1) * 100),
                             Format("<= +%.0f %%", (goal - 1) * 100),
                             Verdict(kept <= goal * bare)});
        };
        cost("cut the links of " + Count(pages_) + " .htm pages, UTF-8 mode", "utf8", 1.10,
             [](const TPath &folder, TRun &run) {
                 CutLinksInTree(folder, {TPath(".htm").native()}, CutMode::Utf8, run);
             });
        cost("GB->UTF8 of the " + Megabytes(SizeOf(Tree("big") / kBigName)) + " file", "big", 1.15,
             [](const TPath &folder, TRun &run) {
                 ConvertFolder(folder, {TPath(".*").native()}, Encoding::Utf8, run);
             });
    }

    // One run of `job` over `folder` through the jobs, as the window runs it.
    void RunJob(const TPath &folder, TUndoKeeper *keeper,
                const std::function<void(const TPath &, TRun &)> &job) {
        TWindowStepSink steps;
        TWorkBufferSink sink(form_.Memo1Lines(), steps);
        TRun run(sink, {}, keeper);
        job(folder, run);
    }

    void MemoryFigures() {
        Say("measuring peak memory in child processes");
        AddPeakRow("peak memory converting the " + Megabytes(SizeOf(Tree("big") / kBigName)) +
                       " file",
                   PeakOfConversion("big"));
        fs::remove_all(Scratch("convert"));
        WarmCache(Tree("wide"));
        const ChildPeak walk = PeakOfChild({self_, "--child", "walk", Tree("wide").string()});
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
        if (hasCommandLine_.value_or(false))
            std::cout << "The command line is timed as a whole process, its start included.\n";
    }

private:
    static constexpr const char *kBigName = "big.txt"; // the big files' name in their folders

    static double Infinity() { return std::numeric_limits<double>::infinity(); }
    static std::int64_t SizeOf(const TPath &file) { return std::int64_t(fs::file_size(file)); }
    static void WarmCache(const TPath &root) { contenders::WarmCache(root); }
    static std::string Megabytes(std::int64_t bytes) {
        return Count(std::llround(double(bytes) / (1 << 20))) + " MB";
    }

    TPath Tree(const char *name) const { return options_.work / name; }

    static qint64 FilesUnder(const TPath &root) {
        qint64 files = 0;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
            files += entry.is_regular_file();
        return files;
    }

    // Whether `program` is a file that may be run, or one on PATH.
    static bool OnPath(const std::string &program) {
        return contenders::RunChild({"sh", "-c", "command -v \"$0\" >/dev/null", program},
                                    "/dev/null")
                   .exitCode == 0;
    }

    // The worse of the placements of a hostile ending: the time of its big
    // page and of its small one, where it stood and what the big page gave.
    struct HostileScaling {
        double big = 0, small = 0;
        std::string where, note;
        double Ratio() const { return small > 0 ? big / small : 0; }
        void Keep(double bigSeconds, double smallSeconds, const char *placement, std::string what) {
            if (small > 0 && bigSeconds / smallSeconds <= Ratio())
                return;
            big = bigSeconds, small = smallSeconds, where = placement, note = std::move(what);
        }
    };

    struct ChildPeak {
        double megabytes = std::numeric_limits<double>::infinity(); // unknown: never met
        double seconds = 0;
        int exitCode = -1;
    };

    // Runs one job of this program in a child process, which reports its own
    // peak resident set: a child started from this process would otherwise
    // count this process's pages too.
    ChildPeak PeakOfChild(const std::vector<std::string> &argv) const {
        const TPath report = Scratch("peak.txt");
        const contenders::ChildRun run = contenders::RunChild(argv, report.string());
        ChildPeak peak;
        peak.seconds = run.seconds;
        peak.exitCode = run.exitCode;
        const QByteArray kilobytes = ReadWholeFile(report).trimmed();
        if (run.exitCode == 0 && kilobytes.toLong() > 0)
            peak.megabytes = kilobytes.toDouble() / 1024;
        return peak;
    }

    // The peak memory of a child converting a fresh copy of the file in `tree`.
    ChildPeak PeakOfConversion(const char *tree) {
        CopyFresh(tree, Scratch("convert"));
        return PeakOfChild({self_, "--child", "convert", Scratch("convert").string()});
    }

    // The time and the peak memory of the command line's dry run over a
    // folder of just `page`, written in UTF-8 to a file named with `suffix`.
    ChildPeak DryRun(const QString &page, const char *suffix) {
        if (!HasCommandLine())
            return {};
        const TPath folder = Scratch("hostile");
        fs::remove_all(folder);
        fs::create_directories(folder);
        contenders::WriteFile(folder / (std::string("page") + suffix), page.toUtf8());
        return PeakOfChild({self_, "--child", "dry-run", folder.string()});
    }

    // The peak memory of an idle window, measured once.
    double IdleMegabytes() {
        if (idleMb_ == 0)
            idleMb_ = PeakOfChild({self_, "--child", "idle"}).megabytes;
        return idleMb_;
    }

    void AddPeakRow(const std::string &figure, const ChildPeak &peak) {
        const double idle = IdleMegabytes();
        rows_.push_back({figure, Format("%.0f MB", peak.megabytes),
                         Format("idle window %.0f MB", idle),
                         Format("idle + %.0f MB", peak.megabytes - idle), "<= idle + 64 MB",
                         Verdict(peak.megabytes <= idle + 64)});
    }

    TPath Scratch(const char *name) const { return options_.work / "scratch" / name; }

    void Cut(const TPath &tree) { form_.MakeFileList(tree, ".htm"); }

    void CopyFresh(const char *tree, const TPath &copy) {
        fs::create_directories(copy.parent_path());
        contenders::CopyTree(Tree(tree), copy);
    }

    // `times` copies of the tree side by side in `copies`, each named copyN.
    void CopyFreshTimes(const char *tree, int times, const TPath &copies) {
        fs::remove_all(copies);
        for (int copy = 0; copy < times; ++copy)
            CopyFresh(tree, copies / ("copy" + std::to_string(copy)));
    }

    // The command line's best time over the rounds, whether each run ended
    // with status 0 (the last other status otherwise) and wrote what the
    // window's job wrote. Run right after the job of its round, each run's
    // time against the job's: the disk's speed drifts from minute to minute,
    // and a pair sees the same disk.
    struct CommandLineRuns {
        double seconds = std::numeric_limits<double>::infinity();
        int failedStatus = 0;
        bool same = true;
        std::vector<double> pairedRatios;
    };

    // The command line's conversion to UTF-8 with the window's rules, so that
    // it writes what the window's job writes.
    static std::vector<std::string> WindowConversion(const TPath &folder) {
        return {"convert",      "--to", "utf8",        "--from", "gb",
                "--line-ends",  "crlf", "--signature", "always", "--keep-declarations",
                folder.string()};
    }

    // True when the built program answers `tarsk --version` with status 0. A
    // build without a command line opens the window instead, which the time
    // limit closes.
    bool HasCommandLine() {
        if (!hasCommandLine_)
            hasCommandLine_ =
                contenders::RunChild({"timeout", "-k", "5", "10", TARSK_PROGRAM, "--version"},
                                     "/dev/null")
                    .exitCode == 0;
        return *hasCommandLine_;
    }

    // Runs the program with `arguments` on a fresh copy of `tree` in `copy`,
    // and checks that it wrote what the window's job left in `expected`;
    // `pairedJob`, when given, is the time of the job just before it.
    void TimeCommandLine(CommandLineRuns &runs, const char *tree, const TPath &copy,
                         const std::vector<std::string> &arguments, const TPath &expected,
                         double pairedJob = 0) {
        if (!HasCommandLine())
            return;
        std::vector<std::string> argv{TARSK_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        CopyFresh(tree, copy);
        WarmCache(copy);
        const contenders::ChildRun run = contenders::RunChild(
            argv, Scratch("command-line.txt").string(), FreshCommandLineJournal());
        runs.seconds = std::min(runs.seconds, run.seconds);
        if (pairedJob > 0)
            runs.pairedRatios.push_back(run.seconds / pairedJob);
        if (run.exitCode != 0)
            runs.failedStatus = run.exitCode;
        runs.same = runs.same && contenders::SameTrees(expected, copy);
    }

    void AddCommandLineRow(const std::string &figure, const CommandLineRuns &runs, double window) {
        if (!HasCommandLine()) {
            rows_.push_back(
                {figure + ", command line", "", "no command line in this build", "", "", "-"});
            return;
        }
        const std::string trouble =
            runs.failedStatus != 0 ? " (exit status " + std::to_string(runs.failedStatus) + "!)"
            : runs.same            ? ""
                                   : " (wrote other bytes!)";
        std::string ratio = Format("%.2fx", runs.seconds / window);
        if (!runs.pairedRatios.empty()) {
            std::vector<double> ratios = runs.pairedRatios;
            std::sort(ratios.begin(), ratios.end());
            ratio = Format("%.2fx", ratios[ratios.size() / 2]) + ", median of " +
                    std::to_string(ratios.size()) + " pairs (best: " + ratio + ")";
        }
        rows_.push_back({figure + ", command line" + trouble, Format("%.3f s", runs.seconds),
                         Format("the window's job %.3f s", window), ratio, "(whole process)", "-"});
    }

    // The old runs a job's journal prunes once it ends go on a thread of
    // their own: they are gone before anything else is timed.
    template <class Work> double TimedWarm(const TPath &root, Work work) {
        WarmCache(root);
        const double seconds = Seconds(work);
        WaitForPruning();
        return seconds;
    }

    // A journal of its own for each run of the command line, empty: it does
    // not remove the old runs of the jobs timed before it, which the jobs
    // remove on a thread of their own, untimed.
    std::string FreshCommandLineJournal() {
        const TPath state = Scratch("command-line-state");
        fs::remove_all(state);
        fs::create_directories(state);
        return state.string();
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
    std::string self_; // this program, for the child processes
    TForm1 form_;
    int pages_ = 0;
    double idleMb_ = 0;
    std::optional<bool> hasCommandLine_;
    std::vector<Row> rows_;
};

// The largest resident set of this process so far, in kilobytes.
long PeakKilobytes() {
    const QByteArray status = ReadWholeFile("/proc/self/status");
    const qsizetype at = status.indexOf("VmHWM:");
    return at < 0 ? 0 : status.mid(at + 6).simplified().split(' ').value(0).toLong();
}

// Runs the command line's dry run over `folder` and prints its peak resident
// set in kilobytes. A process keeps the largest resident set of the one it
// replaced, and the program is started from a process as small as this one
// before its window, not from the benchmark: a peak no larger than this
// process's own is unknown, and nothing is printed.
int RunDryRunChild(const TPath &folder) {
    const contenders::ChildRun run =
        contenders::RunChild({TARSK_PROGRAM, "cut", "--dry-run", folder.string()}, "/dev/null");
    if (run.exitCode == 0 && run.peakKilobytes > PeakKilobytes())
        std::cout << run.peakKilobytes << std::endl;
    return run.exitCode;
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
        else if (name == "--huge-mb")
            options.hugeBytes = std::stoll(value) << 20;
        else if (name == "--work")
            options.work = value;
        else if (name == "--only")
            options.only = value;
        else if (name == "--sites")
            options.sites = value;
        else if (name == "--million-files")
            options.millionFiles = std::stoi(value);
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
    if (options.child == "dry-run")
        return RunDryRunChild(options.childFolder);
    TApplication app(argc, argv);
    if (!options.child.empty())
        return RunChildJob(options);
    if (options.work.empty()) {
        std::cerr << "usage: tarsk_bench --work FOLDER [--files N] [--repeat R] [--big-mb M]"
                     " [--huge-mb M] [--sites FOLDER] [--million-files N]"
                     " [--only "
                     "utf8,evidence,hostile,cp936,convert,huge,folder,site,scale,journal,memory,"
                     "peers,million]\n";
        return 2;
    }
    Bench bench(options, argv[0]);
    bench.MakeCorpus();
    if (bench.Wanted("utf8"))
        bench.LinkFigures("utf8", true);
    if (bench.Wanted("evidence"))
        bench.EvidenceFigure("utf8");
    if (bench.Wanted("hostile"))
        bench.HostileFigures();
    if (bench.Wanted("cp936"))
        bench.LinkFigures("cp936", false);
    if (bench.Wanted("convert"))
        bench.ConversionFigures("big", true);
    if (bench.Wanted("huge"))
        bench.HugeFigures();
    if (bench.Wanted("folder"))
        bench.FolderFigures();
    if (bench.Wanted("site"))
        bench.SiteFigure();
    if (bench.Wanted("scale"))
        bench.ScaleFigure();
    if (bench.Wanted("journal"))
        bench.JournalFigures();
    if (bench.Wanted("memory"))
        bench.MemoryFigures();
    if (bench.Wanted("peers")) {
        bench.PeerFigures();
        bench.SitesCutFigure();
    }
    if (bench.Wanted("million"))
        bench.MillionFigures();
    bench.Print();
    return 0;
}
