#pragma once
// Program Manager's end of the DDE conversations (framing in platform/dde/dde.h).
//
// Conversations are served side by side: each execute is run whole as it
// arrives, and each conversation has its own active group, so one client's
// CreateGroup and AddItems never mix with another's, and a client that
// keeps silent holds nobody up. A client that names no topic within two
// seconds is dropped; so, when kMaxConversations are open and another
// client comes, is the one silent longest, if it has been silent for two
// seconds (else the newcomer hears "busy"). A client that breaks the
// framing, starts with anything but an Initiate, or names another
// application or topic than PROGMAN|PROGMAN gets a Nack and is disconnected.

#include "platform/dde/dde.h"
#include "platform/base/result.h"
#include "progman/groupstore.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace corv::progman {

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(GroupStore& store, QObject* parent = nullptr);
    ~Server() override;

    // Listens on the socket; a socket file left there is removed first, so
    // the caller must know that no other Program Manager uses it.
    Result<> listen(const QString& socketPath);

    static constexpr int kMaxConversations = 64;
    // Milliseconds since the last conversation ended; 0 while one is open.
    qint64 idleMs() const;

signals:
    void groupsChanged();
    void exitRequested();

private:
    struct Conversation {
        QLocalSocket* socket = nullptr;
        ddewire::FrameReader reader;
        bool initiated = false;
        QString activeGroup;
        QElapsedTimer lastActivity;
    };

    void acceptConnections();
    bool makeRoom();
    void read(Conversation* conversation);
    void handleFrame(Conversation* conversation, const ddewire::Frame& frame);
    void answer(Conversation* conversation, char type, const QString& text = {});
    void answerRequest(Conversation* conversation, const QString& groupName);
    void end(Conversation* conversation);
    void dropSilentClients();

    GroupStore& store_;
    QLocalServer* server_;
    std::vector<std::unique_ptr<Conversation>> conversations_;
    QTimer silenceCheck_;
    QElapsedTimer sinceLastConversation_;
};

} // namespace corv::progman
