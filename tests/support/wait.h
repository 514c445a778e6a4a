#pragma once
// Tests wait for a condition, never for a time: waitUntil() looks at the
// condition again and again, handling the test's Qt events in between,
// until it holds or the time allowed has passed. The time allowed is only
// an upper bound for a condition that never comes; it decides nothing.
//
//   ASSERT_TRUE(corvtest::waitUntil([&] { return lockNamesLauncher(); }, 20s, "the lock names the launcher"));

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace corvtest {

using namespace std::chrono_literals;

// True as soon as `condition()` is; a failure naming `what` and the time
// waited if it is still false after `timeout`. Between two looks it sleeps
// from 100 microseconds at first up to `longestPause`, so a condition that
// comes soon is seen soon and one that comes late costs little.
inline std::string describedAs(const std::string& what) { return what; }
inline std::string describedAs(const char* what) { return what; }
inline std::string describedAs(const QString& what) { return what.toStdString(); }

template <class Condition, class What>
::testing::AssertionResult waitUntil(Condition condition, std::chrono::milliseconds timeout, const What& what,
                                     std::chrono::microseconds longestPause = 20ms)
{
    const QDeadlineTimer deadline(timeout);
    std::chrono::microseconds pause = 100us;
    for (;;) {
        if (condition())
            return ::testing::AssertionSuccess();
        if (deadline.hasExpired())
            return ::testing::AssertionFailure()
                   << "still not so after " << timeout.count() << " ms: " << describedAs(what);
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(static_cast<unsigned long>(pause.count()));
        pause = std::min(pause * 2, longestPause);
    }
}

} // namespace corvtest
