#pragma once
// The install window's label that carries the client end of a DDE
// conversation with Program Manager, as the old platform's labels could:
// link topic "APPLICATION|TOPIC", link mode (0 none closes the conversation,
// 2 manual opens it), link time-out in tenths of a second, and execute.

#include "platform/windows/controls.h"
#include "platform/dde/dde.h"

namespace corv {

// The link modes in use: no conversation, and one opened by the client.
constexpr int vbLinkNone = 0, vbLinkManual = 2;

class DdeLabel : public Label {
public:
    DdeLabel(Form& form, QString name, Control* container);

    QString LinkTopic;
    int LinkTimeout = 50; // tenths of a second

    // 2 opens the conversation named by LinkTopic (282 when nobody answers),
    // 0 closes it.
    void setLinkMode(int mode);
    // Sends one command string: 285 refused, 286 no answer within LinkTimeout.
    void LinkExecute(const QString& command);

private:
    DdeConversation conversation_;
};

} // namespace corv
