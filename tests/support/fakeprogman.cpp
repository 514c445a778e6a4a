/*
 * Runs a local socket server on its own thread, where one loop accepts clients, reads their
 * frames, records them and sends the answers. The constructor waits on listening_, and stop() sets
 * stop_ and joins the thread. The test's thread shares received_ with the loop under mutex_.
 */
#include "tests/support/fakeprogman.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <vector>

namespace corvtest {

FakeProgman::Answerer FakeProgman::scripted(QList<FakeAnswer> script)
{
    // The lambda owns its copy of the script and uses it up across all clients together.
    return [script](const corv::ddewire::Frame&) mutable { return script.isEmpty() ? FakeAnswer{} : script.takeFirst(); };
}

FakeProgman::Answerer FakeProgman::acceptingOnly()
{
    return [](const corv::ddewire::Frame& frame) {
        return frame.type == corv::ddewire::Initiate ? FakeAnswer{corv::ddewire::Ack} : FakeAnswer{};
    };
}

FakeProgman::FakeProgman(const QString& socketPath, Answerer answerer)
    : answerer_(std::move(answerer)), thread_(QThread::create([this, socketPath] { serve(socketPath); }))
{
    thread_->start();
    listening_.get_future().wait();
}

void FakeProgman::stop()
{
    // The loop checks stop_ once a round, so pending waits and answer delays run out first. A
    // second call returns at once.
    stop_ = true;
    thread_->wait();
}

QStringList FakeProgman::received() const
{
    QMutexLocker lock(&mutex_);
    return received_;
}

void FakeProgman::serve(const QString& socketPath)
{
    QLocalServer server;
    server.listen(socketPath);
    listening_.set_value();
    // Declared after `server`, the sockets' parent, so they are destroyed first and not deleted
    // twice.
    std::vector<std::unique_ptr<QLocalSocket>> sockets;
    std::vector<corv::ddewire::FrameReader> readers;
    while (!stop_) {
        if (server.waitForNewConnection(20)) {
            sockets.emplace_back(server.nextPendingConnection());
            readers.emplace_back();
        }
        for (size_t i = 0; i < sockets.size(); ++i) {
            sockets[i]->waitForReadyRead(20);
            readers[i].append(sockets[i]->readAll());
            while (auto frame = readers[i].next()) {
                {
                    // Released before the delay, so received() is not held up by a late answer.
                    QMutexLocker lock(&mutex_);
                    received_ << frame->type + QString::fromUtf8(frame->payload).replace(QChar(0), '|');
                }
                const FakeAnswer answer = answerer_(*frame);
                if (answer.type == 0)
                    continue;
                QThread::msleep(answer.delayMs);
                sockets[i]->write(corv::ddewire::encode(answer.type));
                sockets[i]->flush();
            }
        }
    }
}

} // namespace corvtest
