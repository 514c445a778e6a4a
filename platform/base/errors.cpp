#include "platform/base/errors.h"

#include "platform/base/log.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace corv {

QString errorText(int number)
{
    switch (number) {
    case ErrInvalidCall: return "Invalid procedure call";
    case ErrOverflow: return "Overflow";
    case ErrBadFileName: return "Bad file name or number";
    case ErrFileNotFound: return "File not found";
    case ErrDeviceIO: return "Device I/O error";
    case ErrDiskFull: return "Disk full";
    case ErrDeviceUnavailable: return "Device unavailable";
    case ErrPermissionDenied: return "Permission denied";
    case ErrDiskNotReady: return "Disk not ready";
    case ErrPathFileAccess: return "Path/File access error";
    case ErrPathNotFound: return "Path not found";
    case ErrNoProperty: return "Object doesn't support this property or method";
    case ErrDdeNoAnswer: return "No foreign application responded to a DDE initiate";
    case ErrDdeRefused: return "Foreign application won't perform DDE method or operation";
    case ErrDdeTimeout: return "Timeout while waiting for DDE response";
    default: return QString("Application-defined or object-defined error %1").arg(number);
    }
}

RuntimeError::RuntimeError(int number, QString detail)
    : number_(number), detail_(std::move(detail))
{
    QString w = errorText(number);
    if (!detail_.isEmpty())
        w += ": " + detail_;
    what_ = w.toStdString();
}

void raise(int number, QString detail) { throw RuntimeError(number, std::move(detail)); }

namespace {
int g_errNumber = 0;
ExitStatus g_planned = ExitStatus::Cancelled;
std::vector<std::function<void(ExitStatus)>>& endHooks()
{
    static std::vector<std::function<void(ExitStatus)>> hooks;
    return hooks;
}
} // namespace

int Err::number() { return g_errNumber; }
void Err::clear() { g_errNumber = 0; }
void Err::set(int number) { g_errNumber = number; }

const char* exitStatusName(ExitStatus status)
{
    switch (status) {
    case ExitStatus::Completed: return "completed";
    case ExitStatus::RuntimeFailure: return "run-time error";
    case ExitStatus::RefusedAtStartup: return "refused at start-up";
    case ExitStatus::Cancelled: return "cancelled";
    case ExitStatus::IncompleteDistribution: return "incomplete distribution";
    case ExitStatus::CompletedWithErrors: return "completed with errors";
    case ExitStatus::Unanswered: return "unanswered question";
    case ExitStatus::AlreadyRunning: return "another installation is running";
    }
    return "unknown";
}

ExitStatus plannedExitStatus() { return g_planned; }
void setPlannedExitStatus(ExitStatus status) { g_planned = status; }

void atProgramEnd(std::function<void(ExitStatus)> hook) { endHooks().push_back(std::move(hook)); }

ExitStatus runProgramEndHooks(ExitStatus status)
{
    // A log that was asked for and lost fails the run, whatever else
    // happened: nobody can tell from it what was installed.
    if (Log::lost())
        status = ExitStatus::RuntimeFailure;
    auto hooks = std::move(endHooks());
    endHooks().clear();
    for (auto& hook : hooks)
        hook(status);
    return Log::lost() ? ExitStatus::RuntimeFailure : status; // the last lines may be what was lost
}

void endProgramNow(ExitStatus status)
{
    const ExitStatus final = runProgramEndHooks(status);
    std::fflush(nullptr);
    ::_exit(static_cast<int>(final));
}

} // namespace corv
