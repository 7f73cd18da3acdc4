#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QPlainTextEdit;
class TLineList;

// The lines of a multi-line box, kept as their text (every line followed by
// CR LF) so that a job can fill them at the speed of memory. The box shows
// them a moment later, at most a few tens of times a second, and at once when
// asked: laying out text is far slower than building it.
class TMemoLines : public QObject {
    Q_OBJECT
public:
    explicit TMemoLines(QPlainTextEdit *box);

    void Clear();
    void Add(QStringView line);
    // Adds every line of `lines`; shares the list's text when it already is
    // the text of its lines.
    void AddAll(const TLineList &lines);
    // Every line followed by CR LF.
    const QString &Text() const { return text_; }
    qsizetype Count() const { return count_; }

    // Shows the current lines now.
    void ShowNow();

    // The box shows at most this many characters of the lines, so that a
    // huge file's content does not hold the window up or fill the memory.
    static constexpr qsizetype kShownCharacters = 1 << 20;

private:
    void Changed();
    QPlainTextEdit *box_;
    QString text_;
    qsizetype count_ = 0;
    QTimer refresh_;
};
