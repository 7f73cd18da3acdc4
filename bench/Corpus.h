#pragma once

#include "fs/Files.h"

#include <cstdint>

// The benchmark's files, the same bytes on every run: a template-like tree of
// pages, scripts, style sheets and images, big text files, a folder of small
// text files and a wide tree of small files.
namespace corpus {

enum class PageEncoding { Utf8WithSignature, CodePage936 };

// Writes `files` files under `root`, three folder levels deep: half of them
// .htm pages, the rest .php, .js, .css and images. The pages and scripts hold
// Chinese text in `encoding`, CR LF line ends, and a link on their last line.
// Returns how many .htm pages it wrote.
int WriteTemplateTree(const TPath &root, int files, PageEncoding encoding);

// Writes numbered lines of Chinese text in code page 936 with CR LF line ends
// until the file holds at least `bytes` bytes.
void WriteBigLegacyText(const TPath &file, std::int64_t bytes);

// Writes `files` text files of one to three kilobytes directly in `folder`:
// pages, scripts and style sheets in code page 936, without a link.
void WriteLegacyFolder(const TPath &folder, int files);

// Writes `files` files of a few hundred bytes each under `root`, a hundred to a
// folder, the .htm pages among them in UTF-8 with signature and without a link.
void WriteWideTree(const TPath &root, int files);

// Writes `files` text files of about a kilobyte under `root`, a hundred to a
// folder (pages, scripts and style sheets in UTF-8 with signature), every
// `infectedEvery`th ending in a link to the same host after its own end.
void WriteInfectedTree(const TPath &root, int files, int infectedEvery);

} // namespace corpus
