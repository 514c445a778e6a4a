// Test main: one QApplication on the offscreen platform for every test. Built
// twice: with CORVTEST_WINDOWS for the tests that use the windows layer, which
// then tell the machine to look again as the setup program does.
#ifdef CORVTEST_WINDOWS
#include "platform/machine/machine.h"
#include "platform/windows/dispatch.h"
#endif

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#ifdef CORVTEST_WINDOWS
    corv::setUserActedHook(&corv::Machine::lookAgain); // as the setup program does
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
