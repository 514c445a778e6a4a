#pragma once
// Waiting for a condition, never for a fixed time: a test polls what it
// waits for (a window's state, a line in a log) and gives up after a bound
// that only a fault reaches, saying what it waited for.

#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>

namespace corvtest {

// Polls `condition` (letting this process's events run) until it holds or
// `timeout` has passed. Use as ASSERT_TRUE(waitUntil(...)): a failure says
// "WHAT did not happen within N ms".
template <class Condition>
::testing::AssertionResult waitUntil(Condition condition, std::chrono::milliseconds timeout, const QString& what)
{
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        if (condition())
            return ::testing::AssertionSuccess();
        if (deadline.hasExpired())
            return ::testing::AssertionFailure()
                   << what.toStdString() << " did not happen within " << timeout.count() << " ms";
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
}

} // namespace corvtest
