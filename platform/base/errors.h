#pragma once
// Run-time errors of the emulated platform: one exception type with the
// platform's number and text, the program-wide error number, the "resume next"
// trap, and the exit statuses of the setup program.
//
// Platform calls throw RuntimeError. Code that skips failing steps on purpose
// runs each step through ErrorTrap::step(), which records the number and goes
// on; everywhere else the error passes to the caller, up to the event
// dispatcher (platform/windows/dispatch.h), which reports it and ends the program.

#include <QString>
#include <optional>
#include <exception>
#include <functional>
#include <string>

namespace corv {

enum ErrorNumber : int {
    ErrNone = 0,
    ErrInvalidCall = 5,
    ErrOverflow = 6,
    ErrBadFileName = 52,
    ErrFileNotFound = 53,
    ErrDeviceIO = 57,
    ErrDiskFull = 61,
    ErrDeviceUnavailable = 68,
    ErrPermissionDenied = 70,
    ErrDiskNotReady = 71,
    ErrPathFileAccess = 75,
    ErrPathNotFound = 76,
    ErrNoProperty = 438,
    ErrDdeNoAnswer = 282,
    ErrDdeRefused = 285,
    ErrDdeTimeout = 286,
};

// The platform's description of an error number ("Disk not ready").
QString errorText(int number);

class RuntimeError : public std::exception {
public:
    explicit RuntimeError(int number, QString detail = {});
    int number() const { return number_; }
    // The platform's text for the number; the detail, when given, says which
    // path or call failed and is kept for the log, never shown in the program's
    // message boxes.
    QString text() const { return errorText(number_); }
    QString detail() const { return detail_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int number_;
    QString detail_;
    std::string what_;
};

[[noreturn]] void raise(int number, QString detail = {});

// The program-wide error number (Basic's Err): read and cleared by the steps
// that test it.
namespace Err {
int number();
void clear();
void set(int number);
}

// "On error resume next" for a stretch of code: each step() runs one
// statement; a RuntimeError it throws is recorded in Err and the next step
// runs. Any other exception still passes.
class ErrorTrap {
public:
    template <class F> bool step(F&& statement)
    {
        try {
            statement();
            return true;
        } catch (const RuntimeError& e) {
            Err::set(e.number());
            lastError_ = e;
            return false;
        }
    }
    // The error of the last step that failed.
    const std::optional<RuntimeError>& lastError() const { return lastError_; }

private:
    std::optional<RuntimeError> lastError_;
};

// How the setup program ended, as its exit status.
enum class ExitStatus : int {
    Completed = 0,
    RuntimeFailure = 1,       // an unhandled run-time error was reported
    RefusedAtStartup = 2,     // blank command line or no install.inf
    Cancelled = 3,            // the user said No, cancelled, aborted or closed
    IncompleteDistribution = 4, // a source file is missing
    CompletedWithErrors = 5,  // the run ended but some files were not installed
    Unanswered = 6,           // unattended: a question had no answer given
    AlreadyRunning = 7,       // another installation holds the prefix
};

// A word for the status, for logs and messages ("completed").
const char* exitStatusName(ExitStatus status);

// The status the program will end with unless something decides otherwise.
ExitStatus plannedExitStatus();
void setPlannedExitStatus(ExitStatus status);

// Ends the process at once: no window closes, nothing is undone.
[[noreturn]] void endProgramNow(ExitStatus status);

// Hooks run just before the process ends (the log flushes itself here).
// They get the final status: a log that was asked for and lost turns any
// status into RuntimeFailure. Returns the final status.
void atProgramEnd(std::function<void(ExitStatus)> hook);
ExitStatus runProgramEndHooks(ExitStatus status);

} // namespace corv
