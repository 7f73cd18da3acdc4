#include "fs/FolderSearch.h"

namespace {

using Char = TPath::value_type;

Char UpperAscii(Char c) {
    return c >= Char('a') && c <= Char('z') ? Char(c - 'a' + 'A') : c;
}

} // namespace

bool FolderSearch::FindFirst(const TPath &folder) {
    names_.clear();
    current_ = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        names_.push_back(it->path().filename().native());
    return !names_.empty();
}

bool FolderSearch::FindNext() {
    return ++current_ < names_.size();
}

TPath NormaliseFolderPath(const TPath &folder) {
    const auto &text = folder.native();
    std::size_t first = 0, last = text.size();
    while (first < last && text[first] <= Char(' ') && text[first] >= Char(0))
        ++first;
    while (last > first && text[last - 1] <= Char(' ') && text[last - 1] >= Char(0))
        --last;
    TPath::string_type trimmed = text.substr(first, last - first);
    if (trimmed.empty() || trimmed.back() != TPath::preferred_separator)
        trimmed += TPath::preferred_separator;
    return TPath(trimmed);
}

TPath::string_type ExtractFileExt(const TPath &path) {
    const auto &text = path.native();
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == Char('.'))
            return text.substr(i);
        if (IsPathSeparator(text[i]))
            break;
    }
    return {};
}

bool SameExtension(const TPath::string_type &a, const TPath::string_type &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}
