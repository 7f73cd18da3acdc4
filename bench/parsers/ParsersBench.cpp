// Weighs real parsers against the page readers of page/ on sites that
// bench/real-sites kept (--keep): how fast each reads every page, where each
// puts the start of what a planter added, and what each holds at its peak.
//
//   tarsk_bench_parsers [--repeat N] [--largest N] [--examples N] SITE...
//   tarsk_bench_parsers --show FILE
//
// SITE is a folder real-sites kept: pristine/, planted/ and manifest.json,
// whose entries say at which byte of the original each block went in.
// --examples N prints the first N planted pages where the readers disagree
// or the page reader is not exact; --show prints how every reader reads one
// file.

#include "HeapCount.h"
#include "Splits.h"

#include "page/Insertions.h"
#include "page/PageKind.h"
#include "textfiles/TextFile.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>

namespace {

QTextStream out(stdout);

// Decoded as the cut decodes a page it reads whole (jobs/PlantedCut.cpp).
FileText DecodePage(const QByteArray &bytes) {
    const SignatureReading reading = ReadingBySignature(bytes);
    const QByteArrayView body = QByteArrayView(bytes).sliced(reading.bodyOffset);
    if (reading.bodyOffset == 0 && reading.encoding == Encoding::Legacy) {
        FileText text = DecodeFileText(body, Encoding::Utf8, 0);
        if (!text.fault)
            return text;
        return DecodeFileText(body, Encoding::Legacy, 0);
    }
    return DecodeFileText(body, reading.encoding, reading.bodyOffset);
}

QByteArray ReadBytes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

struct TPage {
    QString site, tree, rel, path;
    PageKind kind = PageKind::Html;
    bool folderIndex = false;
    qsizetype bytes = 0;
    QString text;
};

// real-sites keeps each site in tarsk-real-sites.NAME.XXXXXX.
QString SiteName(const QString &folder) {
    const QString name = QFileInfo(folder).fileName();
    return name.startsWith("tarsk-real-sites.") ? name.section(u'.', 1, 1) : name;
}

const QStringList kPageSuffixes = {"htm", "html", "shtml", "php", "js", "tpl"};

std::vector<TPage> PagesOf(const QString &site, const QString &tree) {
    std::vector<TPage> pages;
    const QString root = site + u'/' + tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!kPageSuffixes.contains(info.suffix().toLower()))
            continue;
        TPage page;
        page.site = SiteName(site);
        page.tree = tree;
        page.rel = QDir(root).relativeFilePath(info.filePath());
        page.path = info.filePath();
        const QByteArray bytes = ReadBytes(page.path);
        page.bytes = bytes.size();
        page.text = DecodePage(bytes).text;
        page.kind = PageKindOf(info.fileName(), page.text);
        page.folderIndex = IsFolderIndexName(info.fileName());
        pages.push_back(std::move(page));
    }
    return pages;
}

const char *KindName(PageKind kind) {
    switch (kind) {
    case PageKind::Html:
        return "HTML";
    case PageKind::Php:
        return "PHP";
    case PageKind::Script:
        return "JS";
    }
    return "?";
}

const char *ParserName(PageKind kind) {
    return kind == PageKind::Html  ? "gumbo"
           : kind == PageKind::Php ? "tree-sitter-php"
                                   : "tree-sitter-javascript";
}

// The parse a parser-based reader would start from, its tree thrown away.
void ParserRead(TGrammars &grammars, const TPage &page) {
    if (page.kind == PageKind::Html) {
        ParseHtml(page.text.toUtf8());
        return;
    }
    ts_tree_delete(grammars.Parse(page.text, page.kind));
}

// The fastest of `repeat` passes over `pages`, in milliseconds.
double Fastest(int repeat, const std::vector<const TPage *> &pages,
               const std::function<void(const TPage &)> &read) {
    double best = 1e300;
    for (int pass = 0; pass < repeat; ++pass) {
        QElapsedTimer timer;
        timer.start();
        for (const TPage *page : pages)
            read(*page);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

volatile qsizetype sink; // keeps the readers' results from being thrown away unread

void Speed(int repeat, const std::vector<TPage> &pages, TGrammars &grammars) {
    out << "\n## Speed (fastest of " << repeat << " passes, ms)\n\n"
        << "| tree | kind | pages | MB | read+decode | tarsk ReadPage | parser | parser / ReadPage "
           "|\n"
        << "|---|---|---|---|---|---|---|---|\n";
    for (const QString &tree : {QStringLiteral("pristine"), QStringLiteral("planted")}) {
        for (const PageKind kind : {PageKind::Html, PageKind::Php, PageKind::Script}) {
            std::vector<const TPage *> these;
            qsizetype bytes = 0;
            for (const TPage &page : pages)
                if (page.tree == tree && page.kind == kind) {
                    these.push_back(&page);
                    bytes += page.bytes;
                }
            if (these.empty())
                continue;
            const double floor = Fastest(repeat, these, [](const TPage &page) {
                sink = DecodePage(ReadBytes(page.path)).text.size();
            });
            const double tarsk = Fastest(repeat, these, [](const TPage &page) {
                sink =
                    qsizetype(ReadPage(page.text, page.kind, page.folderIndex).candidates.size());
            });
            const double parser =
                Fastest(repeat, these, [&](const TPage &page) { ParserRead(grammars, page); });
            out << "| " << tree << " | " << KindName(kind) << " | " << these.size() << " | "
                << QString::number(double(bytes) / 1e6, 'f', 1) << " | "
                << QString::number(floor, 'f', 1) << " | " << QString::number(tarsk, 'f', 1)
                << " | " << ParserName(kind) << " " << QString::number(parser, 'f', 1) << " | "
                << QString::number(parser / tarsk, 'f', 2) << " |\n";
        }
    }
    // The UTF-8 copy gumbo needs is part of its figure; on its own:
    std::vector<const TPage *> html;
    for (const TPage &page : pages)
        if (page.tree == u"pristine" && page.kind == PageKind::Html)
            html.push_back(&page);
    const double toUtf8 =
        Fastest(repeat, html, [](const TPage &page) { sink = page.text.toUtf8().size(); });
    out << "\ngumbo's figure includes the UTF-8 copy of the text it needs: "
        << QString::number(toUtf8, 'f', 1) << " ms on the pristine HTML pages.\n";
}

enum class Outcome { Exact, TakesOwn, LeavesPart, None };

const char *OutcomeName(Outcome outcome) {
    static const char *const kNames[] = {"exact", "own", "part", "none"};
    return kNames[int(outcome)];
}

// A split against where the block really went in, [start, end) with its
// white space trimmed: the same place when only white space lies between.
// In PHP a "?>" between them counts as white space too: a kit closes the
// code to append markup, and whether that "?>" goes with the block is the
// site's habit, which the evidence decides, not the reading.
Outcome Grade(std::optional<qsizetype> split, QStringView text, qsizetype start, PageKind kind) {
    if (!split)
        return Outcome::None;
    const qsizetype lo = std::min(*split, start), hi = std::max(*split, start);
    bool codeClose = kind == PageKind::Php;
    for (qsizetype i = lo; i < hi; ++i) {
        if (text[i].isSpace())
            continue;
        if (codeClose && text.sliced(i).startsWith(u"?>")) {
            codeClose = false;
            ++i;
            continue;
        }
        return *split < start ? Outcome::TakesOwn : Outcome::LeavesPart;
    }
    return Outcome::Exact;
}

// The start of the first candidate the page reader found over the block.
std::optional<qsizetype> TarskSplit(const TPage &page, qsizetype start, qsizetype end) {
    std::optional<qsizetype> split;
    for (const TCandidate &c : ReadPage(page.text, page.kind, page.folderIndex).candidates)
        if (c.start < end && c.end > start && (!split || c.start < *split))
            split = c.start;
    return split;
}

struct TTally {
    std::array<int, 4> parser{}, tarsk{};
    int pages = 0;
};

QString Cells(const std::array<int, 4> &counts) {
    QStringList cells;
    for (const int n : counts)
        cells << QString::number(n);
    return cells.join(" | ");
}

// Where the planted block of each manifest entry starts and ends in the
// planted page's text.
struct TPlanted {
    QString form;
    qsizetype start = 0, end = 0;
};

std::optional<TPlanted> PlantedIn(const TPage &page, const QJsonObject &entry,
                                  const QString &site) {
    const QByteArray planted = ReadBytes(page.path);
    const qsizetype original = QFileInfo(site + "/pristine/" + page.rel).size();
    const FileText decoded = DecodePage(planted);
    const qsizetype at = entry["offset"].toInteger() - decoded.bodyOffset;
    const qsizetype length = planted.size() - original;
    if (at < 0 || length <= 0)
        return std::nullopt;
    const QByteArrayView body = QByteArrayView(planted).sliced(decoded.bodyOffset);
    TPlanted block{entry["form"].toString()};
    block.start = Decode(body.first(at), decoded.encoding).text.size();
    block.end = Decode(body.first(at + length), decoded.encoding).text.size();
    const QStringView text = page.text;
    while (block.start < block.end && text[block.start].isSpace())
        ++block.start;
    while (block.end > block.start && text[block.end - 1].isSpace())
        --block.end;
    return block;
}

void Accuracy(const QStringList &sites, const std::vector<TPage> &pages, TGrammars &grammars,
              int examples) {
    std::map<QString, const TPage *> byPath;
    for (const TPage &page : pages)
        if (page.tree == u"planted")
            byPath[page.site + u'/' + page.rel] = &page;
    std::map<QString, TTally> tallies;
    TTally all;
    int shown = 0;
    for (const QString &site : sites) {
        const QJsonObject manifest =
            QJsonDocument::fromJson(ReadBytes(site + "/manifest.json")).object();
        for (const QJsonValue value : manifest["planted"].toArray()) {
            const QJsonObject entry = value.toObject();
            const auto found = byPath.find(SiteName(site) + u'/' + entry["path"].toString());
            if (found == byPath.end())
                continue;
            const TPage &page = *found->second;
            const auto block = PlantedIn(page, entry, site);
            if (!block)
                continue;
            std::optional<qsizetype> split;
            if (page.kind == PageKind::Html) {
                split = HtmlSplit(page.text);
            } else {
                TSTree *tree = grammars.Parse(page.text, page.kind);
                split = TreeSplit(tree, page.text, page.kind);
                ts_tree_delete(tree);
            }
            const Outcome parser = Grade(split, page.text, block->start, page.kind);
            const Outcome tarsk = Grade(TarskSplit(page, block->start, block->end), page.text,
                                        block->start, page.kind);
            // The second planter names its places after an "@".
            const QString place = block->form.section(u'@', -1);
            for (TTally *tally : {&tallies[QString(KindName(page.kind)) + u' ' + place], &all}) {
                ++tally->pages;
                ++tally->parser[int(parser)];
                ++tally->tarsk[int(tarsk)];
            }
            if ((parser != tarsk || tarsk != Outcome::Exact) && shown < examples) {
                ++shown;
                out << "example: " << page.site << '/' << page.rel << " (" << block->form
                    << "): parser " << OutcomeName(parser) << ", tarsk " << OutcomeName(tarsk)
                    << ", parser's split at "
                    << (split ? QString::number(*split) : QStringLiteral("-")) << ", block at "
                    << block->start << ": "
                    << page.text.mid(std::max<qsizetype>(0, split.value_or(block->start) - 40), 100)
                           .replace(u'\n', QStringLiteral("\\n"))
                    << '\n';
            }
        }
    }
    out << "\n## Where the added block starts, planted pages\n\n"
        << "Outcomes: exact (only white space between the split and the block), own (the split "
           "lies before the block: the page's own content would go with it), part (the split "
           "lies inside the block or after it: some of it would stay), none (nothing found).\n\n"
        << "| pages | place | parser exact | own | part | none | tarsk exact | own | part | none "
           "|\n"
        << "|---|---|---|---|---|---|---|---|---|---|\n";
    for (const auto &[place, tally] : tallies)
        out << "| " << tally.pages << " | " << place << " | " << Cells(tally.parser) << " | "
            << Cells(tally.tarsk) << " |\n";
    out << "| " << all.pages << " | **all** | " << Cells(all.parser) << " | " << Cells(all.tarsk)
        << " |\n";
}

// How often a parser reads a page of the site's own as something else.
void Tolerance(const std::vector<TPage> &pages, TGrammars &grammars) {
    out << "\n## Pages read as broken or with something after their end\n\n"
        << "| tree | kind | pages | tarsk: a candidate | parser: ERROR node / node after </html> "
           "|\n"
        << "|---|---|---|---|---|\n";
    for (const QString &tree : {QStringLiteral("pristine"), QStringLiteral("planted")}) {
        for (const PageKind kind : {PageKind::Html, PageKind::Php, PageKind::Script}) {
            int count = 0, candidates = 0, flagged = 0;
            for (const TPage &page : pages) {
                if (page.tree != tree || page.kind != kind)
                    continue;
                ++count;
                candidates += !ReadPage(page.text, kind, page.folderIndex).candidates.empty();
                if (kind == PageKind::Html) {
                    flagged += HtmlHasNodeAfterEnd(page.text);
                } else {
                    TSTree *parsed = grammars.Parse(page.text, kind);
                    flagged += TreeHasError(parsed);
                    ts_tree_delete(parsed);
                }
            }
            if (count)
                out << "| " << tree << " | " << KindName(kind) << " | " << count << " | "
                    << candidates << " | " << flagged << " |\n";
        }
    }
}

// The heap a reading takes at its highest above what was held before it.
qint64 PeakOf(const std::function<void()> &read) {
    const qint64 before = HeapLive();
    ResetHeapPeak();
    read();
    return HeapPeak() - before;
}

void Memory(const std::vector<TPage> &pages, TGrammars &grammars, int largest) {
    out << "\n## Heap peak per page, the largest pristine pages (KB)\n\n"
        << "| kind | page | KB of text | tarsk ReadPage | parser |\n|---|---|---|---|---|\n";
    for (const PageKind kind : {PageKind::Html, PageKind::Php, PageKind::Script}) {
        std::vector<const TPage *> these;
        for (const TPage &page : pages)
            if (page.tree == u"pristine" && page.kind == kind)
                these.push_back(&page);
        std::sort(these.begin(), these.end(),
                  [](const TPage *a, const TPage *b) { return a->bytes > b->bytes; });
        these.resize(std::min<size_t>(these.size(), size_t(largest)));
        for (const TPage *page : these) {
            const qint64 tarsk = PeakOf([&] {
                sink = qsizetype(ReadPage(page->text, kind, page->folderIndex).candidates.size());
            });
            const qint64 parser = PeakOf([&] { ParserRead(grammars, *page); });
            out << "| " << KindName(kind) << " | " << page->site << '/' << page->rel << " | "
                << page->bytes / 1024 << " | " << QString::number(double(tarsk) / 1024, 'f', 1)
                << " | " << ParserName(kind) << ' ' << parser / 1024 << " |\n";
        }
    }
}

void Show(const QString &path, TGrammars &grammars) {
    const QString text = DecodePage(ReadBytes(path)).text;
    const PageKind kind = PageKindOf(QFileInfo(path).fileName(), text);
    out << KindName(kind) << " page, " << text.size() << " UTF-16 units\n";
    std::optional<qsizetype> split;
    if (kind == PageKind::Html) {
        out << DescribeHtml(text);
        split = HtmlSplit(text);
    } else {
        TSTree *tree = grammars.Parse(text, kind);
        out << DescribeTree(tree) << '\n';
        split = TreeSplit(tree, text, kind);
        ts_tree_delete(tree);
    }
    out << ParserName(kind) << "'s split: "
        << (split ? QString::number(*split) + ": " +
                        text.mid(*split, 60).replace(u'\n', QStringLiteral("\\n"))
                  : QStringLiteral("none"))
        << '\n';
    for (const TCandidate &c :
         ReadPage(text, kind, IsFolderIndexName(QFileInfo(path).fileName())).candidates)
        out << "tarsk's candidate at " << c.start << ": "
            << QString(c.text).left(60).replace(u'\n', "\\n") << '\n';
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int repeat = 3, largest = 5, examples = 0;
    QString show;
    QStringList sites;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool valued = i + 1 < args.size();
        if (arg == "--repeat" && valued)
            repeat = args[++i].toInt();
        else if (arg == "--largest" && valued)
            largest = args[++i].toInt();
        else if (arg == "--examples" && valued)
            examples = args[++i].toInt();
        else if (arg == "--show" && valued)
            show = args[++i];
        else if (!arg.startsWith("--"))
            sites << QDir(arg).absolutePath();
        else {
            std::fprintf(stderr, "tarsk_bench_parsers: unknown option %s\n", qPrintable(arg));
            return 2;
        }
    }
    try {
        TGrammars grammars;
        if (!show.isEmpty()) {
            Show(show, grammars);
            return 0;
        }
        if (sites.isEmpty()) {
            std::fprintf(stderr, "usage: tarsk_bench_parsers [--repeat N] [--largest N] "
                                 "[--examples N] SITE... | --show FILE\n");
            return 2;
        }
        std::vector<TPage> pages;
        for (const QString &site : sites)
            for (const QString &tree : {QStringLiteral("pristine"), QStringLiteral("planted")})
                for (TPage &page : PagesOf(site, tree))
                    pages.push_back(std::move(page));
        Accuracy(sites, pages, grammars, examples);
        Tolerance(pages, grammars);
        Memory(pages, grammars, largest);
        Speed(repeat, pages, grammars);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarsk_bench_parsers: %s\n", e.what());
        return 1;
    }
    return 0;
}
