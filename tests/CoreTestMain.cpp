#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests of code without a window run on the core application only.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
