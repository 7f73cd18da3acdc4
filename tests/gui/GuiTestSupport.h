#pragma once

#include "fs/Files.h"
#include "widgets/Application.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <ostream>
#include <vector>

// Lets test failures show texts as text.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

// Opening a folder in the folder tree changes the process's working folder;
// this puts it back when a test ends.
class KeepWorkingFolder {
public:
    ~KeepWorkingFolder() { std::filesystem::current_path(saved_); }

private:
    TPath saved_ = std::filesystem::current_path();
};

// Takes the place of the error box for its lifetime and keeps what it would
// have shown, so that no test waits on a modal box.
class ErrorRecorder {
public:
    struct Shown {
        QString title;
        QString message;
    };
    ErrorRecorder() {
        TApplication::SetErrorPresenter([this](const QString &title, const QString &message) {
            shown.push_back({title, message});
        });
    }
    ~ErrorRecorder() { TApplication::SetErrorPresenter({}); }
    std::vector<Shown> shown;
};

// Clears the calling thread's effective capabilities for its lifetime, so that
// even root meets the file system's permission checks. Active() is false where
// the system does not allow it.
class WithoutPrivileges {
public:
    WithoutPrivileges();
    ~WithoutPrivileges();
    bool Active() const { return active_; }

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
    bool active_ = false;
};
