#pragma once

#include <QByteArrayView>
#include <QStringView>

// The one line rule of the program: a line ends at CR LF, at a lone CR or at
// a lone LF, and the line end is no part of the line. Every place that
// splits text or bytes into lines asks here.

namespace line_ends {
template <class Units> qsizetype At(const Units &units, qsizetype i, qsizetype end) {
    if (units[i] == '\n')
        return 1;
    if (units[i] != '\r')
        return 0;
    return i + 1 < end && units[i + 1] == '\n' ? 2 : 1;
}
} // namespace line_ends

// How many units the line end starting at `i` takes (2 for CR LF, 1 for a
// lone CR or LF), or 0 where none starts there; a CR LF counts only when both
// lie before `end`.
inline qsizetype LineEndAt(QStringView text, qsizetype i, qsizetype end) {
    return line_ends::At(text, i, end);
}
inline qsizetype LineEndAt(QStringView text, qsizetype i) {
    return LineEndAt(text, i, text.size());
}
// The same in bytes, for an encoding whose bytes CR and LF are never part of
// another character.
inline qsizetype LineEndAt(const unsigned char *bytes, qsizetype i, qsizetype end) {
    return line_ends::At(bytes, i, end);
}
