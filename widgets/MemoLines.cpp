/*
 * Fills the work buffer from a text box and writes it back, a timer gathering bursts of changes.
 */
#include "widgets/MemoLines.h"

#include <QPlainTextEdit>

TMemoLines::TMemoLines(QPlainTextEdit *box) : QObject(box), box_(box) {
    const QString shown = box->toPlainText();
    for (const QStringView line : QStringView(shown).split(u'\n'))
        Add(line);
    refresh_.setSingleShot(true);
    refresh_.setInterval(40);
    connect(&refresh_, &QTimer::timeout, this, &TMemoLines::ShowNow);
}

void TMemoLines::Changed() {
    // A running timer is left alone: restarting it at each change would put off showing while
    // changes keep coming.
    if (!refresh_.isActive())
        refresh_.start();
}

void TMemoLines::ShowNow() {
    refresh_.stop();
    const QString &text = Text();
    QString shown = text.left(kShownCharacters);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // "a\n" shows as "a", without an empty line below.
    if (shown.endsWith(u'\n'))
        shown.chop(1);
    if (text.size() > kShownCharacters)
        shown += QStringLiteral("\n…");
    box_->setPlainText(shown);
}
