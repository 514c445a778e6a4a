// The free-space check of the run.
#include "install/checks.h"
#include "install/installationrun.h"

#include "fileservices/runstate.h"
#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "script/script.h"

namespace corv {

QString diskSpaceWarning(std::int32_t available, std::int32_t needed)
{
    const QString CRLF = "\r\n";
    return "Not enough free DiskSpace in specified drive!" + CRLF +
           "DiskSpace available: " + Trim(numberText(available)) + " Bytes" + CRLF +
           "DiskSpace needed   : " + numberText(needed) + " Bytes" + CRLF +
           "1. Try another drive" + CRLF +
           "          OR" + CRLF +
           "2. Cancel install and free some DiskSpace";
}

void InstallationRun::CheckDiskSpace(std::int16_t& verdict)
{
    // Leaves the value in ScriptBuf, which is where the conversion below takes it from.
    run_.ReadScript("Def", "needspace", "");
    std::int32_t needed = 0;
    try {
        // A needspace of 3000000000 is above the 32-bit limit of 2147483647, so the conversion
        // raises and the verdict becomes False without the free space being asked for.
        needed = CLng(Val(run_.ScriptBuf));
    } catch (const RuntimeError&) {
        // Too large for the 32-bit figure the check compares: refuse rather
        // than guess.
        run_.View().Message("The space this installation needs (\"needspace\" in install.inf) is too large a number: " +
                   run_.ScriptValue(run_.ScriptBuf.indexOf(QChar(0))),
               MB_ICONSTOP, "WARNING!");
        verdict = False;
        return;
    }
    // Turns a lower-case letter into its place in the alphabet: "c" is 99, and 99 - 96 gives 3. An
    // upper-case letter would give a negative number, so DestDrive must be lower case. An empty
    // DestDrive gives 0.
    const auto driveNumber = static_cast<std::int16_t>(run_.DestDrive.isEmpty() ? 0 : run_.DestDrive[0].unicode() - 96);
    const std::int32_t available = Machine::instance().freeBytes(driveNumber);
    // Exactly as much space as needed is enough.
    if (available < needed) {
        verdict = False;
        run_.View().Message(diskSpaceWarning(available, needed), MB_ICONSTOP, "WARNING!");
        return;
    }
    verdict = True;
}

} // namespace corv
