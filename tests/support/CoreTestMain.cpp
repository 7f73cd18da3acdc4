#include "text/RegularExpressions.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Tests of code without a window run on the core application only.
// The runs of the tests keep their undo journal in a folder of their own,
// never in the user's: the state folder on Linux, the local application
// data on Windows.
int main(int argc, char **argv) {
    ChooseRegularExpressionMatcher();
    const QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    qputenv("LOCALAPPDATA", state.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
