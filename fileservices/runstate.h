#pragma once
// The values of one run of the setup program, in one object that the windows
// and the shared operations are given: the script and its buffer, the
// directories, the file being installed, and what could not be installed.

#include "fileservices/installview.h"
#include "platform/base/basic.h"
#include "record/record.h"
#include "script/script.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace corv {

// Where up-to-date copies of the product are obtained.
inline const QString UpdateSourceText = "the Corvane update area of your nearest bulletin board";

// A file of the run that could not be installed, with the reason.
struct NotInstalled {
    QString file;
    QString reason;
};

struct RunState : SetupScript {
    QString SourceDir;      // the command line in lower case, ending in "\"
    QString ProgramCaption;
    QString WinDir, SysDir; // lower case, trailing blanks removed
    QString DefaultDest;    // the destination proposed at load
    QString DestDir;        // the destination of the run
    QString DestDrive;      // its first character, lower case
    std::int16_t AskOverwrite = True;
    QString SrcFile, DstFile; // the file being installed

    QList<NotInstalled> filesNotInstalled;
    int filesKept = 0; // existing files left as they were (the overwrite question answered No)
    QList<QString> groupItemsRefused; // keys of the group entries left out

    // The record of the run (record/record.h), when the launcher keeps one.
    RecordWriter* record = nullptr;

    // What the operations show and ask; the install window once it is loaded.
    InstallView* view = nullptr;
    InstallView& View() const;
};

} // namespace corv
