#include "FaultSupport.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Every core spins for as long as it lives: the run's workers then lag
// behind the thread that stops the run, as on a loaded server.
class BusyCores {
public:
    BusyCores() {
        for (unsigned core = 0; core < std::max(1u, std::thread::hardware_concurrency()); ++core)
            spinning_.emplace_back([this] {
                while (!done_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores() {
        done_ = true;
        for (std::thread &thread : spinning_)
            thread.join();
    }

private:
    std::atomic<bool> done_ = false;
    std::vector<std::thread> spinning_;
};

// A run that stops at a refused page leaves while its workers still decide
// the pages behind it: whatever they use must outlive them, or the program
// dies instead of ending with the status of a stopped run. Such a death
// depends on how the threads meet, so many runs are made.
TEST(StoppedRun, EndsWithItsStatusWhileItsWorkersLag) {
    TempFolder dir;
    const TPath site = dir.MakeFolder("site");
    for (int page = 0; page < 2000; ++page)
        dir.Write("site/p" + std::to_string(page) + ".htm", PageWithLink(page, 60));
    const TPath dangling = site / "dangling.htm";
    fs::create_symlink("missing.htm", dangling);

    const std::vector<std::vector<std::string>> commands = {
        {TARSK_PROGRAM, "cut", "--dry-run", site.native()},
        {TARSK_PROGRAM, "convert", "--to", "utf8", "--dry-run", site.native()},
    };
    const BusyCores busy;
    for (const std::vector<std::string> &command : commands)
        for (int run = 0; run < 30; ++run) {
            const JobResult ran = RunCommand(command);
            ASSERT_EQ(ran.exitCode, 1) << command[1] << ", run " << run << ": " << ran.error;
            EXPECT_NE(ran.visited.find(dangling.native() + ": \"" + dangling.native() +
                                       "\" is a link to missing.htm, which does not exist"),
                      std::string::npos)
                << ran.visited;
        }
}

} // namespace
