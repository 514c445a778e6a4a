#pragma once
// Program Manager's end of the DDE conversations (framing in platform/dde.h).
//
// Conversations are served one at a time, in the order the clients
// connected: a later client waits its turn, its Initiate unanswered until
// the conversation before it ends. So one client's CreateGroup and AddItems
// never mix with another's. While others wait, a conversation that stays
// silent for ten seconds (two before its Initiate) is ended, so a stuck
// client cannot hold Program Manager for ever. A client that breaks the framing, starts with anything
// but an Initiate, or names another application or topic than PROGMAN|PROGMAN
// gets a Nack and is disconnected.

#include "platform/dde/dde.h"
#include "progman/groupstore.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>

class QLocalServer;
class QLocalSocket;

namespace corv::progman {

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(GroupStore& store, QObject* parent = nullptr);

    // Listens on the socket; a socket file left there is removed first, so
    // the caller must know that no other Program Manager uses it.
    bool listen(const QString& socketPath, QString* error);

signals:
    void groupsChanged();
    void exitRequested();

private:
    void acceptConnections();
    void serveNext();
    void readCurrent();
    void handleFrame(const ddewire::Frame& frame);
    void answer(char type, const QString& text = {});
    void endCurrent();
    void checkIdle();

    GroupStore& store_;
    QLocalServer* server_;
    std::deque<QLocalSocket*> waiting_;
    QLocalSocket* current_ = nullptr;
    ddewire::FrameReader reader_;
    bool initiated_ = false;
    QElapsedTimer lastActivity_;
    QTimer idleCheck_;
};

} // namespace corv::progman
