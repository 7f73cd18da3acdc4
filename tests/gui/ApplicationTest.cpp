#include "widgets/Application.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A call posted before a step of a job is handled before that step, however
// quickly the steps follow each other.
TEST(ProcessMessages, HandsOutPostedCallsAtEveryStep) {
    QObject receiver;
    for (int step = 0; step < 200; ++step) {
        bool handled = false;
        QMetaObject::invokeMethod(
            &receiver, [&] { handled = true; }, Qt::QueuedConnection);
        TApplication::ProcessMessages();
        ASSERT_TRUE(handled) << "step " << step;
    }
}

// Timers, input and painting need a whole turn of the event loop; a job that
// does nothing but yield still lets the loop turn again and again.
TEST(ProcessMessages, TurnsTheEventLoopWhileAJobRuns) {
    int turns = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
    tick.start();
    QElapsedTimer clock;
    clock.start();
    long long steps = 0;
    while (clock.elapsed() < 200) {
        TApplication::ProcessMessages();
        ++steps;
    }
    EXPECT_GE(turns, 3);
    EXPECT_LT(turns, steps);
}

} // namespace
