#include "progman/server.h"

#include "progman/executor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

namespace corv::progman {

namespace {

// A client silent this long before its Initiate is dropped; one silent this
// long after it may be dropped to make room for another.
constexpr int kSilenceLimitMs = 2000;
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
    silenceCheck_.setInterval(500);
    connect(&silenceCheck_, &QTimer::timeout, this, &Server::dropSilentClients);
    sinceLastConversation_.start();
}

qint64 Server::idleMs() const
{
    for (const auto& c : conversations_)
        if (c->socket)
            return 0;
    return sinceLastConversation_.elapsed();
}

Server::~Server()
{
    for (auto& conversation : conversations_)
        if (conversation->socket) // an ended one has none until it is erased
            QObject::disconnect(conversation->socket, nullptr, this, nullptr);
}

Result<> Server::listen(const QString& socketPath)
{
    QLocalServer::removeServer(socketPath);
    if (server_->listen(socketPath))
        return {};
    return Failure{server_->errorString()};
}

void Server::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // What waits in Qt's buffer is bounded; the rest stays in the kernel.
        socket->setReadBufferSize(ddewire::kMaxFrame + 4);
        if (!makeRoom()) {
            socket->write(ddewire::encode(ddewire::Nack, "busy"));
            disconnectLater(socket);
            continue;
        }
        auto conversation = std::make_unique<Conversation>();
        conversation->socket = socket;
        conversation->lastActivity.start();
        Conversation* c = conversation.get();
        conversations_.push_back(std::move(conversation));
        connect(socket, &QLocalSocket::readyRead, this, [this, c] { read(c); });
        connect(socket, &QLocalSocket::disconnected, this, [this, c] { end(c); });
        read(c);
    }
    if (!conversations_.empty())
        silenceCheck_.start();
}

// Room for one more conversation: ends the one silent longest when all are
// taken and it has been silent long enough.
bool Server::makeRoom()
{
    int open = 0;
    Conversation* silentLongest = nullptr;
    for (auto& c : conversations_) {
        if (!c->socket)
            continue; // ended, its record not yet gone
        ++open;
        if (!silentLongest || c->lastActivity.elapsed() > silentLongest->lastActivity.elapsed())
            silentLongest = c.get();
    }
    if (open < kMaxConversations)
        return true;
    if (!silentLongest || silentLongest->lastActivity.elapsed() <= kSilenceLimitMs)
        return false;
    end(silentLongest);
    return true;
}

void Server::read(Conversation* conversation)
{
    QLocalSocket* socket = conversation->socket;
    while (socket->bytesAvailable() > 0) {
        conversation->reader.append(socket->readAll());
        while (const auto frame = conversation->reader.next()) {
            conversation->lastActivity.start();
            handleFrame(conversation, *frame);
            if (!conversation->socket) // ended by the frame
                return;
        }
        if (conversation->reader.failed()) {
            answer(conversation, ddewire::Nack, "malformed frame");
            end(conversation);
            return;
        }
    }
}

void Server::handleFrame(Conversation* conversation, const ddewire::Frame& frame)
{
    if (!conversation->initiated) {
        const QList<QByteArray> names = frame.payload.split('\0');
        if (frame.type == ddewire::Initiate && names.size() == 2 && isProgman(QString::fromUtf8(names[0])) &&
            isProgman(QString::fromUtf8(names[1]))) {
            conversation->initiated = true;
            // A new conversation starts where Program Manager is, as on the
            // old platform; from then on its group is its own.
            conversation->activeGroup = store_.activeGroupName();
            answer(conversation, ddewire::Ack);
            return;
        }
        answer(conversation, ddewire::Nack, "only PROGMAN|PROGMAN is served");
        end(conversation);
        return;
    }
    if (frame.type == ddewire::Request) {
        answerRequest(conversation, QString::fromUtf8(frame.payload));
        return;
    }
    if (frame.type != ddewire::Execute) {
        answer(conversation, ddewire::Nack, "execute expected");
        end(conversation);
        return;
    }
    store_.setActiveGroupName(conversation->activeGroup);
    const ExecuteResult result = executeCommands(store_, QString::fromUtf8(frame.payload));
    conversation->activeGroup = store_.activeGroupName();
    if (result.outcome)
        answer(conversation, ddewire::Ack);
    else
        answer(conversation, ddewire::Nack, result.outcome.error());
    if (result.changed)
        emit groupsChanged();
    if (conversation->socket->bytesToWrite() > kMaxUnsentAnswers)
        end(conversation);
    else if (result.exitRequested) {
        end(conversation);
        emit exitRequested();
    }
}

// A request names a group; the answer is its items as a JSON array, so
// that a client can keep them and make the group again as it was.
void Server::answerRequest(Conversation* conversation, const QString& groupName)
{
    for (const Group& group : store_.groups()) {
        if (group.name.compare(groupName, Qt::CaseInsensitive) != 0)
            continue;
        QJsonArray items;
        for (const Item& item : group.items)
            items.append(QJsonObject{{"command_line", item.commandLine},
                                     {"name", item.name},
                                     {"icon_path", item.iconPath},
                                     {"icon_index", item.iconIndex}});
        const QByteArray data = QJsonDocument(items).toJson(QJsonDocument::Compact);
        if (data.size() >= ddewire::kMaxFrame)
            answer(conversation, ddewire::Nack, "the group is too large to send");
        else if (conversation->socket)
            conversation->socket->write(ddewire::encode(ddewire::Data, data));
        return;
    }
    answer(conversation, ddewire::Nack, "no such group: " + groupName);
}

void Server::answer(Conversation* conversation, char type, const QString& text)
{
    // A reason is for people: a short one fits any frame.
    if (conversation->socket)
        conversation->socket->write(ddewire::encode(type, text.left(500).toUtf8()));
}

// Closes the conversation; its record goes once the current event is done
// with it, since the caller may still hold it.
void Server::end(Conversation* conversation)
{
    QLocalSocket* socket = conversation->socket;
    if (!socket)
        return;
    conversation->socket = nullptr;
    sinceLastConversation_.start();
    disconnectLater(socket);
    QTimer::singleShot(0, this, [this, conversation] {
        std::erase_if(conversations_, [conversation](const auto& c) { return c.get() == conversation; });
        if (conversations_.empty())
            silenceCheck_.stop();
    });
}

void Server::dropSilentClients()
{
    std::vector<Conversation*> silent;
    for (auto& c : conversations_)
        if (c->socket && !c->initiated && c->lastActivity.elapsed() > kSilenceLimitMs)
            silent.push_back(c.get());
    for (Conversation* c : silent)
        end(c);
}

} // namespace corv::progman
