#pragma once

#include <QByteArrayView>
#include <QString>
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
template <class Units> qsizetype StartOfLine(const Units &units, qsizetype at) {
    while (at > 0 && units[at - 1] != '\n' && units[at - 1] != '\r')
        --at;
    return at;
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

// The line holding `at` (from 0 to the size): it starts just after the line
// end before `at`, or at 0, and ends at its own line end, or at the end.
// `at` on the first unit of a line end finds the line that line end closes;
// on the LF of a CR LF it finds the empty text between the two.
inline qsizetype StartOfLine(QStringView text, qsizetype at) {
    return line_ends::StartOfLine(text, at);
}
// The same in bytes, for an encoding whose bytes CR and LF are never part of
// another character.
inline qsizetype StartOfLine(QByteArrayView bytes, qsizetype at) {
    return line_ends::StartOfLine(bytes, at);
}
inline qsizetype EndOfLine(QStringView text, qsizetype at) {
    while (at < text.size() && text[at] != u'\n' && text[at] != u'\r')
        ++at;
    return at;
}
// Its text, the line end left out.
inline QStringView LineAround(QStringView text, qsizetype at) {
    const qsizetype start = StartOfLine(text, at);
    return text.sliced(start, EndOfLine(text, at) - start);
}

// How a conversion writes line ends: each as it was, or every one as CR LF,
// or as LF.
enum class LineEndForm { Keep, CrLf, Lf };

// The line end `form` writes in place of the one of `length` units at
// `units` (CR LF, CR or LF).
template <class Unit>
QLatin1StringView LineEndIn(LineEndForm form, const Unit *units, qsizetype length) {
    switch (form) {
    case LineEndForm::CrLf:
        return QLatin1StringView("\r\n");
    case LineEndForm::Lf:
        return QLatin1StringView("\n");
    case LineEndForm::Keep:
        break;
    }
    if (length == 2)
        return QLatin1StringView("\r\n");
    return units[0] == '\r' ? QLatin1StringView("\r") : QLatin1StringView("\n");
}

// `text` with every line end written as `form` writes it. Asked for CR LF or
// LF, every line ends with it, the last one too, as every line of the
// window's work buffer does.
inline QString WithLineEnds(QStringView text, LineEndForm form) {
    if (form == LineEndForm::Keep)
        return text.toString();
    QString written;
    written.reserve(text.size() + text.size() / 16 + 2);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = LineEndAt(text, i);
        if (length == 0)
            continue;
        written += text.sliced(copied, i - copied);
        written += LineEndIn(form, text.data() + i, length);
        i += length - 1;
        copied = i + 1;
    }
    if (copied < text.size()) {
        written += text.sliced(copied);
        written += LineEndIn(form, text.data(), 0);
    }
    return written;
}
