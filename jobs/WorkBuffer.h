#pragma once

#include <QString>
#include <QStringView>

class TLineList;

// The new lines a window's job made of the file in hand, for the work buffer
// of the face that shows them (TWorkBufferSink): every line followed by CR LF.
struct TWorkLines {
    QString text;
    qsizetype count = 0;
};

// The work buffer of a job: the new lines of the file in hand, kept as their
// text (every line followed by CR LF) so that a job can fill it at the speed
// of memory. A face that shows it learns of every change through Changed().
class TWorkBuffer {
public:
    virtual ~TWorkBuffer() = default;

    void Clear();
    void Add(QStringView line);
    // Adds every line of `lines`; shares the list's text when it already is
    // the text of its lines.
    void AddAll(const TLineList &lines);
    // Takes `text` (every line followed by CR LF) as its `count` lines.
    void Set(QString text, qsizetype count);
    void Set(TWorkLines lines) { Set(std::move(lines.text), lines.count); }
    // Every line followed by CR LF.
    const QString &Text() const { return text_; }
    qsizetype Count() const { return count_; }

    // A face shows at most this many characters of the lines, so that a huge
    // file's content does not hold it up or fill the memory.
    static constexpr qsizetype kShownCharacters = 1 << 20;

protected:
    virtual void Changed() {}

private:
    QString text_;
    qsizetype count_ = 0;
};
