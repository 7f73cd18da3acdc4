#pragma once

#include "jobs/WorkBuffer.h"

#include <QObject>
#include <QTimer>

class QPlainTextEdit;

// The work buffer of the window: the lines of a multi-line box. The box shows
// them a moment later, at most a few tens of times a second, and at once when
// asked: laying out text is far slower than building it.
class TMemoLines : public QObject, public TWorkBuffer {
    Q_OBJECT
public:
    explicit TMemoLines(QPlainTextEdit *box);

    // Shows the current lines now.
    void ShowNow();

protected:
    void Changed() override;

private:
    QPlainTextEdit *box_;
    QTimer refresh_;
};
