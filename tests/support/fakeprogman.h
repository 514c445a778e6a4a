#pragma once
// A Program Manager that misbehaves on purpose: it listens on a socket in a
// thread of its own, keeps every frame it is sent by any client, and answers
// each as the test says (late, wrongly, or not at all).

#include "platform/dde/dde.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace corvtest {

struct FakeAnswer {
    char type = 0; // the frame type sent back; 0: no answer
    int delayMs = 0;
};

class FakeProgman {
public:
    using Answerer = std::function<FakeAnswer(const corv::ddewire::Frame&)>;

    // Answers the frames in turn (the Initiate first) with the script's
    // answers, and stays silent once it is spent.
    static Answerer scripted(QList<FakeAnswer> script);
    // Accepts every conversation and then never answers.
    static Answerer acceptingOnly();

    // Returns once the server listens on `socketPath`.
    FakeProgman(const QString& socketPath, Answerer answerer);
    ~FakeProgman() { stop(); }
    FakeProgman(const FakeProgman&) = delete;
    FakeProgman& operator=(const FakeProgman&) = delete;

    void stop();
    // Each frame as its type letter and payload, NUL bytes shown as '|'.
    QStringList received() const;

private:
    void serve(const QString& socketPath);

    Answerer answerer_;
    std::promise<void> listening_;
    std::atomic<bool> stop_ = false;
    mutable QMutex mutex_;
    QStringList received_;
    std::unique_ptr<QThread> thread_;
};

} // namespace corvtest
