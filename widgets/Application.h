#pragma once

// Errors in the window, a face: every error that escapes an event handler
// (an EPlatformError of fs/Errors.h above all) is shown in the error dialog
// with its message (ShowException).

#include <QApplication>

#include <exception>
#include <functional>

// The application object: the event loop, the yield to it during long jobs,
// and the dialog for errors that escape an event handler.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    // The program file's name without its folder, cut at its first dot, every
    // character after the first in lower case.
    static QString Title();

    // Lets the window handle its pending events. A job calls this between
    // steps; a button pressed meanwhile runs its handler from inside it.
    static void ProcessMessages();

    // Shows the error's message in a box with the error icon and an OK
    // button, titled with Title(). A full stop closes the message unless it
    // ends in "." or a character below it.
    static void ShowException(const std::exception &error);

    // Wraps an event handler so that an error escaping it is shown by
    // ShowException and the program goes on.
    template <class Handler> static auto Guarded(Handler handler) {
        return [handler](auto &&...) {
            try {
                handler();
            } catch (const std::exception &error) {
                ShowException(error);
            }
        };
    }

    // Who shows the error box; tests put a recorder here so that no modal box
    // blocks them. Empty restores the real box.
    using ErrorPresenter = std::function<void(const QString &title, const QString &message)>;
    static void SetErrorPresenter(ErrorPresenter presenter);
};
