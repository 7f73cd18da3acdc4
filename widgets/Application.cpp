#include "widgets/Application.h"

#include "fs/Errors.h"
#include "settings/Wording.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>

namespace {

TApplication::ErrorPresenter &Presenter() {
    static TApplication::ErrorPresenter presenter;
    return presenter;
}

QString MessageOf(const std::exception &error) {
    if (const auto *platform = dynamic_cast<const EPlatformError *>(&error))
        return Sentence(*platform);
    return QString::fromLocal8Bit(error.what());
}

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

QString TApplication::Title() {
    const QString name = QFileInfo(applicationFilePath()).fileName().section(u'.', 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

void TApplication::ProcessMessages() {
    // A whole turn of the event loop (polling for input, timers, painting)
    // costs far more than a step of a job, so it is taken only every few
    // milliseconds: still far more often than a hand or an eye can tell.
    // Events posted meanwhile, a click sent by the program itself among them,
    // are handed out at every step.
    constexpr qint64 kTurnIntervalMs = 10;
    static QElapsedTimer sinceTurn;
    if (sinceTurn.isValid() && sinceTurn.elapsed() < kTurnIntervalMs) {
        QCoreApplication::sendPostedEvents();
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sinceTurn.start();
}

void TApplication::ShowException(const std::exception &error) {
    QString message = MessageOf(error);
    if (!message.isEmpty() && message.back() > u'.')
        message += QCoreApplication::translate("Application", ".", "ends the sentence of an error");
    if (Presenter()) {
        Presenter()(Title(), message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, Title(), message, QMessageBox::Ok, activeWindow());
    box.exec();
}

void TApplication::SetErrorPresenter(ErrorPresenter presenter) {
    Presenter() = std::move(presenter);
}
