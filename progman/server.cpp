#include "progman/server.h"

#include "progman/executor.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace corv::progman {

namespace {

constexpr int kMaxWaiting = 16;
constexpr int kIdleLimitMs = 10000;
constexpr int kInitiateLimitMs = 2000; // a client that connects and never names a topic
// A client that sends executes without reading the answers is dropped before
// the answers pile up.
constexpr qint64 kMaxUnsentAnswers = 1 << 20;

bool isProgman(const QString& name) { return name.compare("PROGMAN", Qt::CaseInsensitive) == 0; }

void disconnectLater(QLocalSocket* socket)
{
    socket->flush();
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

} // namespace

Server::Server(GroupStore& store, QObject* parent) : QObject(parent), store_(store), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &Server::acceptConnections);
    idleCheck_.setInterval(1000);
    connect(&idleCheck_, &QTimer::timeout, this, &Server::checkIdle);
}

bool Server::listen(const QString& socketPath, QString* error)
{
    QLocalServer::removeServer(socketPath);
    if (server_->listen(socketPath))
        return true;
    if (error)
        *error = server_->errorString();
    return false;
}

void Server::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // What waits in Qt's buffer is bounded; the rest stays in the kernel.
        socket->setReadBufferSize(ddewire::kMaxFrame + 4);
        if (waiting_.size() >= kMaxWaiting) {
            socket->write(ddewire::encode(ddewire::Nack, "busy"));
            disconnectLater(socket);
            continue;
        }
        waiting_.push_back(socket);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            std::erase(waiting_, socket);
            socket->deleteLater();
        });
    }
    if (!current_)
        serveNext();
    if (!waiting_.empty())
        idleCheck_.start();
}

void Server::serveNext()
{
    while (!current_ && !waiting_.empty()) {
        QLocalSocket* socket = waiting_.front();
        waiting_.pop_front();
        disconnect(socket, nullptr, this, nullptr);
        if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0) {
            socket->deleteLater();
            continue;
        }
        current_ = socket;
        reader_ = {};
        initiated_ = false;
        lastActivity_.start();
        connect(socket, &QLocalSocket::readyRead, this, &Server::readCurrent);
        connect(socket, &QLocalSocket::disconnected, this, &Server::endCurrent);
        readCurrent();
    }
    if (waiting_.empty())
        idleCheck_.stop();
}

void Server::readCurrent()
{
    QLocalSocket* socket = current_;
    while (socket && socket == current_ && socket->bytesAvailable() > 0) {
        reader_.append(socket->readAll());
        while (socket == current_) {
            const auto frame = reader_.next();
            if (!frame)
                break;
            lastActivity_.start();
            handleFrame(*frame);
        }
        if (socket == current_ && reader_.failed()) {
            answer(ddewire::Nack, "malformed frame");
            endCurrent();
        }
    }
}

void Server::handleFrame(const ddewire::Frame& frame)
{
    if (!initiated_) {
        const QList<QByteArray> names = frame.payload.split('\0');
        if (frame.type == ddewire::Initiate && names.size() == 2 && isProgman(QString::fromUtf8(names[0])) &&
            isProgman(QString::fromUtf8(names[1]))) {
            initiated_ = true;
            answer(ddewire::Ack);
            return;
        }
        answer(ddewire::Nack, "only PROGMAN|PROGMAN is served");
        endCurrent();
        return;
    }
    if (frame.type != ddewire::Execute) {
        answer(ddewire::Nack, "execute expected");
        endCurrent();
        return;
    }
    const ExecuteResult result = executeCommands(store_, QString::fromUtf8(frame.payload));
    if (result.refusal.isEmpty())
        answer(ddewire::Ack);
    else
        answer(ddewire::Nack, result.refusal);
    if (result.changed)
        emit groupsChanged();
    if (current_ && current_->bytesToWrite() > kMaxUnsentAnswers)
        endCurrent();
    if (result.exitRequested) {
        endCurrent();
        emit exitRequested();
    }
}

void Server::answer(char type, const QString& text)
{
    // A reason is for people: a short one fits any frame.
    if (current_)
        current_->write(ddewire::encode(type, text.left(500).toUtf8()));
}

void Server::endCurrent()
{
    QLocalSocket* socket = current_;
    if (!socket)
        return;
    current_ = nullptr;
    disconnectLater(socket);
    QTimer::singleShot(0, this, &Server::serveNext);
}

void Server::checkIdle()
{
    if (current_ && !waiting_.empty() && lastActivity_.elapsed() > (initiated_ ? kIdleLimitMs : kInitiateLimitMs))
        endCurrent();
}

} // namespace corv::progman
