/*
 * Runs a label's DDE conversation: setLinkMode opens it from LinkTopic, LinkExecute then sends
 * commands through it, and both log a failure before passing it on to the caller.
 */
#include "install/ddelabel.h"

#include "platform/base/errors.h"
#include "platform/base/log.h"

namespace corv {

DdeLabel::DdeLabel(Form& form, QString name, Control* container) : Label(form, std::move(name), container, "", false) {}

void DdeLabel::setLinkMode(int mode)
{
    // Closed whatever the new mode is, so setting a non-zero mode again starts afresh with the
    // current LinkTopic.
    conversation_.close();
    if (mode == vbLinkNone)
        return;
    const QString application = LinkTopic.section('|', 0, 0);
    // Everything after the first bar: "A|B|C" gives application "A" and topic "B|C".
    const QString topic = LinkTopic.section('|', 1);
    try {
        conversation_.open(application, topic, LinkTimeout);
    } catch (const RuntimeError& e) {
        Log::write("DDE open " + LinkTopic + ": " + e.text());
        throw;
    }
    Log::write("DDE open " + LinkTopic + ": answered");
}

void DdeLabel::LinkExecute(const QString& command)
{
    try {
        conversation_.execute(command, LinkTimeout);
    } catch (const RuntimeError& e) {
        Log::write("DDE execute " + command + ": " + e.text());
        if (e.number() == ErrDdeRefused && !e.detail().isEmpty())
            Log::write("Program Manager's reason: " + e.detail());
        throw;
    }
    Log::write("DDE execute " + command + ": acknowledged");
}

} // namespace corv
