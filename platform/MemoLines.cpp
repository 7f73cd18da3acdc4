/*
 * Keeps the lines as one string and repaints the box from it in batches: changes go through
 * Changed, which starts a one-shot timer that ends in ShowNow.
 */
#include "MemoLines.h"

#include "TextFile.h"

#include <QPlainTextEdit>

TMemoLines::TMemoLines(QPlainTextEdit *box) : QObject(box), box_(box) {
    const QString shown = box->toPlainText();
    for (const QStringView line : QStringView(shown).split(u'\n'))
        Add(line);
    refresh_.setSingleShot(true);
    refresh_.setInterval(40);
    connect(&refresh_, &QTimer::timeout, this, &TMemoLines::ShowNow);
}

void TMemoLines::Clear() {
    text_.truncate(0);
    count_ = 0;
    Changed();
}

void TMemoLines::Add(QStringView line) {
    text_.append(line).append(u"\r\n");
    ++count_;
    Changed();
}

void TMemoLines::AddAll(const TLineList &lines) {
    // Canonical text is exactly what Add would build line by line, so an empty memo can take it
    // whole.
    if (count_ == 0 && lines.IsCanonical()) {
        text_ = lines.Text();
        count_ = lines.Count();
        Changed();
        return;
    }
    for (qsizetype i = 0; i < lines.Count(); ++i)
        Add(lines[i]);
}

void TMemoLines::Changed() {
    // A running timer is left alone: restarting it on each Add would put off the repaint while
    // lines keep coming.
    if (!refresh_.isActive())
        refresh_.start();
}

void TMemoLines::ShowNow() {
    refresh_.stop();
    QString shown = text_.left(kShownCharacters);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.endsWith(u'\n'))
        shown.chop(1);
    if (text_.size() > kShownCharacters)
        shown += QStringLiteral("\n…");
    box_->setPlainText(shown);
}
