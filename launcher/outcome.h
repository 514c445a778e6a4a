#pragma once
// The launcher's last word on a run: exactly one line on standard output,
//
//   corvsetup: NAME (exit status N)[, K file(s) not installed][, K file(s) kept][; DETAIL]
//
// where NAME is the status's name (README, "Exit statuses"), the count not
// installed is given for statuses 4 and 5, the count kept whenever existing
// files were left as they were, and DETAIL names the destination and the host
// folder it stands for ("c:\windows\corvane is /home/me/.../WINDOWS/CORVANE"),
// or says why there is none. Standard error names each file not installed.

#include "platform/base/errors.h"
#include "platform/base/result.h"

#include <QList>
#include <QString>

namespace corv {

struct SetupOutcome {
    ExitStatus status = ExitStatus::RuntimeFailure;
    QString destination; // the Windows path, as the setup program had it
    struct Missed {
        QString file, reason;
    };
    QList<Missed> notInstalled;
    int kept = 0; // existing files left as they were (answered No, or --overwrite none)
};

// Reads what corv_ins wrote into CORVANE_OUTCOME (startup/main.cpp).
Result<SetupOutcome> readSetupOutcome(const QString& path);

// Where a Windows destination lies on the host: the folder it is (or would
// be) once created, or why it has none ("drive Q: is not mapped, so its
// free space cannot be read").
Result<QString> hostFolderOf(const QString& windowsPath);

// The outcome line without its line break, as printed once escaped
// (Log::visible).
QString outcomeLine(const SetupOutcome& outcome);
// Prints each file not installed on standard error, then the outcome line.
void reportOutcome(const SetupOutcome& outcome);
// The outcome line of a run that ended before the setup program did anything.
void reportRefusal(ExitStatus status, const QString& why = {});

} // namespace corv
