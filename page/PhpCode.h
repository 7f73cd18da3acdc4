#pragma once

#include <QStringView>

#include <optional>
#include <vector>

// PHP code as PHP reads it: where strings, comments and heredocs start and
// end, so that a "?>", a keyword or a ";" inside them is not taken for code.

struct TPhpToken {
    enum class Kind { Space, Code, String, Comment, Close };
    Kind kind;
    qsizetype end;
};

// The token that starts at `p` of code.
TPhpToken PhpTokenAt(QStringView text, qsizetype p);

// Reads PHP code token by token from where code starts, forward only.
class TPhpReader {
public:
    TPhpReader(QStringView text, qsizetype from) : text_(text), p_(from) {}

    // Reads on to `to`, or to the "?>" that closes the code when that comes
    // first. True when `to` stands in code: not inside a string or a
    // comment, and the code is not closed before it.
    bool ReadTo(qsizetype to);

    // Where the "?>" that closes the code stands; -1 when the code runs to
    // the end of the text.
    qsizetype Close() {
        ReadTo(text_.size());
        return close_;
    }

    // After the last token of code (a string is code, a comment is not)
    // read so far; -1 when none.
    qsizetype LastCodeEnd() const { return lastCodeEnd_; }

private:
    QStringView text_;
    qsizetype p_;
    qsizetype close_ = -1;
    qsizetype lastCodeEnd_ = -1;
};

// The length of the PHP opener at `p` ("<?php", "<?=", "<? "); 0 for none.
qsizetype PhpOpenerLength(QStringView text, qsizetype p);

// The PHP blocks of a page, found in one pass as PHP finds them: an opener
// inside a block's string or comment opens nothing.
class TPhpBlocks {
public:
    struct TBlock {
        qsizetype open;      // where "<?" stands
        qsizetype codeStart; // after the opener
        qsizetype close;     // where its "?>" stands; -1 when it runs to the end
    };

    explicit TPhpBlocks(QStringView text);

    const std::vector<TBlock> &All() const { return blocks_; }
    // The block whose opener stands at `open`; none when no block opens there.
    std::optional<TBlock> OpenedAt(qsizetype open) const;
    // The block `p` stands in, past its opener and before its "?>"; none when
    // `p` stands outside PHP code.
    std::optional<TBlock> Around(qsizetype p) const;

private:
    std::vector<TBlock> blocks_;
};
