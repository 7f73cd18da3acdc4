#include "journal/Retention.h"

#include "fs/FileLock.h"
#include "journal/Records.h"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Removes a run unless it is going on or being undone (its record file is
// locked then). Returns false when it was kept for that.
bool RemoveRun(const TPath &runFolder) {
    const TDescriptor records = OpenLockedNow(runFolder / kRecords);
    if (!records.Valid() && errno == EWOULDBLOCK)
        return false;
    std::error_code ec;
    std::filesystem::remove_all(runFolder, ec);
    return true;
}

} // namespace

void Prune(const TJournalSettings &settings) {
    const TKeepLimits &limits = settings.keep;
    qint64 keptRuns = 0, keptBytes = 0;
    bool removing = false;
    for (const QString &run : RunNames(settings.folder)) {
        const TPath runFolder = settings.folder / run.toStdString();
        const std::optional<TRunSummary> summary = SummaryOfRun(runFolder);
        const qint64 bytes = summary ? summary->bytesKept : FolderBytes(runFolder);
        removing = removing ||
                   (keptRuns > 0 && (keptRuns >= limits.runs || keptBytes + bytes > limits.bytes));
        if (!removing || !RemoveRun(runFolder)) {
            ++keptRuns;
            keptBytes += bytes;
        }
    }
}

namespace {

class Pruner {
public:
    void Ask(const TJournalSettings &settings) {
        std::unique_lock<std::mutex> hold(lock_);
        asked_[settings.folder] = settings;
        if (running_)
            return;
        running_ = true;
        std::unique_ptr<QThread> ended = std::move(thread_);
        hold.unlock();
        if (ended)
            ended->wait();
        std::unique_ptr<QThread> thread(QThread::create([this] { PruneAsked(); }));
        thread->setStackSize(2u << 20); // as little as the run's workers take
        thread->start();
        hold.lock();
        thread_ = std::move(thread);
    }

    void Wait() {
        std::unique_lock<std::mutex> hold(lock_);
        idle_.wait(hold, [this] { return !running_; });
        std::unique_ptr<QThread> ended = std::move(thread_);
        hold.unlock();
        if (ended)
            ended->wait();
    }

private:
    void PruneAsked() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!asked_.empty()) {
            const TJournalSettings settings = asked_.begin()->second;
            asked_.erase(asked_.begin());
            hold.unlock();
            try {
                Prune(settings);
            } catch (...) {
                // Old runs left over are removed by the next prune.
            }
            hold.lock();
        }
        running_ = false;
        idle_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable idle_;
    std::map<TPath, TJournalSettings> asked_;
    bool running_ = false;
    std::unique_ptr<QThread> thread_;
};

// Never destroyed. A process waits for it before it leaves, while everything
// a prune uses is still there: as its application object goes at the end of
// main, or else as it exits. A prune left running would meet the process
// taking Qt's own objects down around it.
Pruner &ThePruner() {
    static Pruner *const pruner = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(WaitForPruning);
        std::atexit(WaitForPruning);
        return new Pruner;
    }();
    return *pruner;
}

} // namespace

void PruneSoon(const TJournalSettings &settings) {
    ThePruner().Ask(settings);
}

void WaitForPruning() {
    ThePruner().Wait();
}
