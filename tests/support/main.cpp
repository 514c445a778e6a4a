// Test main: one QApplication on the offscreen platform for every test.
#include "platform/machine/machine.h"
#include "platform/windows/dispatch.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    corv::setUserActedHook(&corv::Machine::lookAgain); // as the setup program does
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
