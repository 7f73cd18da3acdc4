/*
 * Generates the benchmark's input files from fixed seeds, so that each run writes the same bytes.
 * The tree and folder writers go through WriteFiles, which picks a kind from the file's index,
 * builds the content with TemplateFile and writes it; they differ in seed, sizes, link interval
 * and folder layout. WriteBigLegacyText streams one large file instead. Each writer draws from a
 * single Random in a fixed sequence, so adding, dropping or reordering a draw changes the bytes
 * that follow.
 */
#include "Corpus.h"

#include "text/CodePage.h"

#include <QString>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace corpus {
namespace {

const QByteArray kUtf8Signature("\xEF\xBB\xBF");

// splitmix64: the same numbers on every machine and standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        // Unsigned arithmetic wraps modulo 2^64, which the mixing relies on.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // `n` must be positive; results run from 0 to n - 1. Between includes both ends: Between(20,
    // 60) is 20 + Below(41), so 20 to 60.
    int Below(int n) { return int(Next() % std::uint64_t(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }

private:
    std::uint64_t state_;
};

// The Chinese characters of the GB2312 range (lead byte B0 to F7, trail byte
// A1 to FE of code page 936), found through the program's own encoder.
const std::vector<char16_t> &Gb2312Characters() {
    // Built once, on first use, in code point order. Chinese picks by index, so a change in this
    // list would change the generated text.
    static const std::vector<char16_t> characters = [] {
        std::vector<char16_t> found;
        for (char16_t c = 0x4E00; c <= 0x9FA5; ++c) {
            const Encoded code = Encode(QStringView(&c, 1), Encoding::Legacy);
            if (code.badIndex || code.bytes.size() != 2)
                continue;
            const auto lead = uchar(code.bytes[0]), trail = uchar(code.bytes[1]);
            if (lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE)
                found.push_back(c);
        }
        return found;
    }();
    return characters;
}

QString Chinese(Random &random, int count) {
    const std::vector<char16_t> &pool = Gb2312Characters();
    QString text(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        text[i] = QChar(pool[size_t(random.Below(int(pool.size())))]);
    return text;
}

QByteArray Bytes(const QString &text, PageEncoding encoding) {
    const Encoded encoded =
        Encode(text, encoding == PageEncoding::CodePage936 ? Encoding::Legacy : Encoding::Utf8);
    // The texts are ASCII plus characters already known to have a code, so a failure here is an
    // error in the generator, not in its input.
    if (encoded.badIndex)
        throw std::logic_error("corpus text has a character without a code");
    return encoding == PageEncoding::CodePage936 ? encoded.bytes : kUtf8Signature + encoded.bytes;
}

// Holds for the characters of Gb2312Characters: those from U+4E00 to U+9FA5 take three bytes in
// UTF-8, and only those with two-byte legacy codes were kept.
int BytesPerCharacter(PageEncoding encoding) {
    return encoding == PageEncoding::CodePage936 ? 2 : 3;
}

void WriteFile(const TPath &file, QByteArrayView bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), bytes.size());
    // The destructor would swallow a write error, so the flush is checked here.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

enum class Kind { Page, Php, Script, Style, Image };

// Kinds repeat every ten files: 0 to 4 are pages, 5 and 6 PHP, 7 a script, 8 a style sheet and 9
// an image.
Kind KindOf(int index) {
    switch (index % 10) {
    case 5:
    case 6:
        return Kind::Php;
    case 7:
        return Kind::Script;
    case 8:
        return Kind::Style;
    case 9:
        return Kind::Image;
    default:
        return Kind::Page;
    }
}

const char *Extension(Kind kind, int index) {
    switch (kind) {
    case Kind::Page:
        return ".htm";
    case Kind::Php:
        return ".php";
    case Kind::Script:
        return ".js";
    case Kind::Style:
        return ".css";
    case Kind::Image:
        break;
    }
    // Image indexes end in 9, so they alternate: 9 and 29 give .png, 19 and 39 give .jpg.
    return index % 20 == 9 ? ".png" : ".jpg";
}

QByteArray Image(Random &random, int bytes) {
    // The length is given explicitly; a `bytes` of 8 or less yields just this signature.
    QByteArray image("\x89PNG\r\n\x1A\n", 8);
    image.reserve(bytes);
    while (image.size() < bytes)
        image.append(char(random.Below(256)));
    return image;
}

// How a kind of text file looks: its first lines, how each line of Chinese is
// wrapped, how its last line starts, and whether a link ends it.
struct TextShape {
    const char *head, *open, *close, *last;
    bool linked;
};

// In the order of Kind.
constexpr TextShape kShapes[] = {
    {"<!DOCTYPE html>\r\n<html>\r\n<head><title>page</title></head>\r\n<body>\r\n", "<p>", "</p>",
     "</body></html>", true},
    {"<?php\r\n", "echo '", "';", "?>", true},
    {"'use strict';\r\n", "document.write('", "');", "// ", true},
    {"body { margin: 0 }\r\n", "/* ", " */ p { color: #333 }", "/* end */", false},
};

// A text file of about `bytes` bytes in the shape, ending in `last`.
QString TextOfSize(Random &random, int bytes, PageEncoding encoding, const TextShape &shape,
                   const QString &last) {
    const QString open = QLatin1String(shape.open), close = QLatin1String(shape.close);
    QString text = QLatin1String(shape.head);
    const int perCharacter = BytesPerCharacter(encoding);
    int budget = bytes - int(text.size() + last.size());
    while (budget > 0) {
        // At least one character per line guarantees progress, so the text can overshoot. For 100
        // bytes of PHP in code page 936 without a link, the budget is 100 - 7 - 2 = 91; a line of
        // 40 characters costs 80 + 8 + 2 = 90, the 1 left still makes a line of 12, and the file
        // has 111 bytes.
        const int count = std::min(random.Between(20, 60), std::max(1, budget / perCharacter));
        text += open + Chinese(random, count) + close + QStringLiteral("\r\n");
        budget -= count * perCharacter + int(open.size() + close.size()) + 2;
    }
    return text + last;
}

QByteArray TemplateFile(Random &random, Kind kind, int index, int bytes, PageEncoding encoding,
                        bool withLink) {
    // Images must leave here: kShapes has no row for them.
    if (kind == Kind::Image)
        return Image(random, bytes);
    const TextShape &shape = kShapes[int(kind)];
    // The link's text is drawn before the body's. Style sheets get no link even when one is asked
    // for.
    const QString link = withLink && shape.linked
                             ? QStringLiteral("<a href=\"http://links.example/%1\">%2</a>")
                                   .arg(index)
                                   .arg(Chinese(random, 4))
                             : QString();
    // Every other file ends in a line end behind its last line.
    const QString end = index % 2 ? QStringLiteral("\r\n") : QString();
    return Bytes(TextOfSize(random, bytes, encoding, shape, QLatin1String(shape.last) + link + end),
                 encoding);
}

std::string Numbered(const char *prefix, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", prefix, number);
    return name;
}

// Writes `files` files of `smallest` to `largest` bytes under `root`, file i
// in the folder `folderOf(i)` names, every `linkEvery`th with a link (none
// when 0); without images, a page takes the place of each. Returns how many
// .htm pages it wrote.
template <class FolderOf>
int WriteFiles(const TPath &root, int files, std::uint64_t seed, PageEncoding encoding,
               int linkEvery, bool withImages, int smallest, int largest, FolderOf folderOf) {
    Random random(seed);
    int pages = 0;
    for (int i = 0; i < files; ++i) {
        // Without images, index 9 becomes a page, so six files in ten are pages instead of five.
        const Kind kind = withImages || KindOf(i) != Kind::Image ? KindOf(i) : Kind::Page;
        const TPath file = root / folderOf(i) / (Numbered("f", i) + Extension(kind, i));
        // The size is drawn before TemplateFile makes its own draws.
        WriteFile(file, TemplateFile(random, kind, i, random.Between(smallest, largest), encoding,
                                     linkEvery > 0 && i % linkEvery == 0));
        pages += kind == Kind::Page;
    }
    return pages;
}

} // namespace

int WriteTemplateTree(const TPath &root, int files, PageEncoding encoding) {
    return WriteFiles(root, files, encoding == PageEncoding::CodePage936 ? 936 : 8, encoding, 1,
                      true, 7000, 9000, [](int i) {
                          // This spreads the files over 8 * 8 * 4 = 256 folders: file 201 goes to
                          // site1/part1/sub3, and file 256 is back in site0/part0/sub0. Names hold
                          // the index, so they never clash.
                          return TPath(Numbered("site", i % 8)) / Numbered("part", i / 8 % 8) /
                                 Numbered("sub", i / 64 % 4);
                      });
}

void WriteBigLegacyText(const TPath &file, std::int64_t bytes) {
    Random random(80);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::int64_t written = 0, lines = 0;
    while (written < bytes) {
        QString chunk;
        // The size is checked after each chunk of 1000 lines, so the file may exceed `bytes` by
        // part of a chunk. Encoded chunks can simply be joined because code page 936 output gets
        // no signature.
        for (int line = 0; line < 1000; ++line)
            chunk += QStringLiteral("%1 ").arg(++lines) + Chinese(random, random.Between(20, 60)) +
                     QStringLiteral("\r\n");
        const QByteArray encoded = Bytes(chunk, PageEncoding::CodePage936);
        out.write(encoded.constData(), encoded.size());
        written += encoded.size();
    }
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

void WriteLegacyFolder(const TPath &folder, int files) {
    // The empty folder path puts the files directly in `folder`.
    WriteFiles(folder, files, 10, PageEncoding::CodePage936, 0, false, 1000, 3000,
               [](int) { return TPath(); });
}

void WriteWideTree(const TPath &root, int files) {
    // File 5230 goes to d2/e1: 5230 / 100 % 50 is 2 and 5230 / 5000 is 1.
    WriteFiles(root, files, 200, PageEncoding::Utf8WithSignature, 0, true, 200, 400,
               [](int i) { return TPath(Numbered("d", i / 100 % 50)) / Numbered("e", i / 5000); });
}

void WriteInfectedTree(const TPath &root, int files, int infectedEvery) {
    // File 10250 goes to d2/e1. An `infectedEvery` that is a multiple of ten marks only pages;
    // with 4, file 8 is marked but is a style sheet and stays without a link.
    WriteFiles(
        root, files, 1000, PageEncoding::Utf8WithSignature, infectedEvery, false, 900, 1100,
        [](int i) { return TPath(Numbered("d", i / 100 % 100)) / Numbered("e", i / 10000); });
}

} // namespace corpus
