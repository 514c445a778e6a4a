/*
 * Runs a setup program from its first window. runSetupProgram stores the command line in the
 * Machine singleton, owns the RunState that the windows share by reference, and loads the window,
 * whose load step checks the source directory and install.inf before it asks for consent. Only
 * then does it show the picture and open the modal install window over it. A failed check ends the
 * program through endProgramNow, so the later steps count on a script that was found and holds
 * entries. Unloading the window also unloads the overwrite and install windows.
 */
#include "startup/wait.h"

#include "fileservices/runstate.h"
#include "install/install.h"
#include "overwrite/warn.h"
#include "platform/base/basic.h"
#include "platform/base/errors.h"
#include "platform/profile/ini.h"
#include "platform/base/log.h"
#include "platform/machine/machine.h"
#include "platform/windows/msgbox.h"
#include "platform/windows/layout.h"
#include "platform/windows/screen.h"
#include "readme/readme.h"
#include "script/script.h"
#include "assets/assets.h"

#include <QApplication>
#include <QFile>

namespace corv {

// The client size is provisional: runStartupSequence fits the window to its picture before showing
// it. The window keeps only a reference to the run, so the RunState must outlive it.
WaitWindow::WaitWindow(RunState& run)
    : Form({.name = "Wait",
            .caption = "",
            .border = BorderStyle::FixedSingle,
            .controlBox = false,
            .minButton = false,
            .followsOthers = true,
            .clientWidth = 5340,
            .clientHeight = 930}),
      run_(run)
{
    setWindowIcon(assetPixmap("icon"));
}

namespace {

// The picture's 9285 by 7200 units are 619 by 480 pixels at 15 units a pixel.
const ControlRow Layout[] = {
    // kind and member                    name      container left top width height caption tab tag flags
    {slot<Image>(&WaitWindow::Image1), "Image1", nullptr, {0, 0, 9285, 7200}, nullptr, -1, "", NoFlags},
};

} // namespace

void WaitWindow::createControls()
{
    // Building the controls fills Image1 through its slot; until then the pointer is null and
    // cannot take a picture.
    buildControls(*this, Layout);
    Image1->setPicture(assetPixmap("startup"));
}

// Stores the command line as a lower-case directory with a closing backslash: "C:\DISK1" becomes
// "c:\disk1\", and "A:\" becomes "a:\" with no second one. An empty command line leaves SourceDir
// as it was.
void WaitWindow::GetSourceDir()
{
    const QString command = Machine::instance().commandLine();
    if (command.isEmpty())
        return;
    run_.SourceDir = command.toLower();
    if (!run_.SourceDir.endsWith('\\'))
        run_.SourceDir += '\\';
}

void WaitWindow::ReadProgramCaption()
{
    // Has to come first, because the script path is built on run_.SourceDir.
    GetSourceDir();
    run_.ScriptPath = run_.SourceDir + "install.inf";
    const int n = run_.ReadScript("Def", "programcapt", "");
    run_.ProgramCaption = run_.ScriptValue(n);
}

void WaitWindow::ApplyProgramCaption() { setCaption(run_.ProgramCaption); }

QString DisclaimerText()
{
    // A QString rather than a literal, so that the + chain below joins text; two bare literals
    // cannot be added.
    const QString CR = "\r";
    return "Warning: Under no circumstances will any members of Q.U.O.L Inc. be liable for special, incidental, "
           "consequential, indirect, or any other damages or claims arising from the use of this product, including "
           "loss of profits or any other commercial damages, even if we have been advised of the possibility of such "
           "damages." +
           CR + CR +
           "This is the first edition of Corvane.  It is optimized to run on 640 X 480 resolution.  Though, "
           "Corvane.Exe should run fine on higher resolution." +
           CR + CR +
           "If you discover bugs or encounter error while running this software, please feel free to report to the "
           "author." +
           CR + CR + "\t" + "Do you want to continue?";
}

void WaitWindow::Form_Load()
{
    // ShowInstallWindow runs inside this sequence, so a RuntimeError that leaves the install
    // window's modal run also ends here. Other exception types pass through.
    try {
        runStartupSequence();
    } catch (const RuntimeError& e) {
        MsgBox(e.text(), MB_OK, AppTitle);
        endProgramNow(ExitStatus::RuntimeFailure);
    }
}

namespace {

// Why the script that was found cannot serve the run, or empty: it cannot be
// read, or it holds none of the sections the run reads.
QString scriptUnusableReason(const QString& hostPath)
{
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly))
        return "it cannot be read (" + file.errorString() + ")";
    // readAll has no way to report a failure, and an empty result may just be an empty file, so
    // the file's error state is checked afterwards.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return "it cannot be read (" + file.errorString() + ")";
    const IniFile script = IniFile::parse(bytes);
    const QStringList sections = script.sectionNames();
    // One key in one of the four sections is enough to accept the script. The flag only chooses
    // between the two refusals: a bare [Files] gives "it holds no entries", while a script with
    // just [Other] is told that the sections are missing.
    bool anySection = false;
    for (const char* section : {"Def", "SystemFiles", "Files", "GrpFiles"}) {
        if (!script.keyNames(section).isEmpty())
            return {};
        anySection = anySection || sections.contains(section, Qt::CaseInsensitive);
    }
    if (anySection)
        return "it holds no entries";
    return "it holds none of the sections [Def], [SystemFiles], [Files] and [GrpFiles]";
}

// A script that is there but cannot serve the run is refused like a missing
// one, before anything is installed.
void refuseUnusableScript(const QString& scriptPath)
{
    const std::optional<QString> host = Machine::instance().find(scriptPath);
    const QString reason = host ? scriptUnusableReason(*host) : "it cannot be found";
    if (reason.isEmpty())
        return;
    Log::write("install.inf refused: " + reason);
    MsgBox("Warning, can not use install.inf: " + reason + "!  Your copy of Corvane may be uncomplete or have been "
               "modified.  Please get the most recent copy of Corvane.Exe from " + UpdateSourceText + ", Thank you.",
           MB_ICONSTOP, AppTitle);
    endProgramNow(ExitStatus::RefusedAtStartup);
}

// The search for the script would let a wildcard of the command line match
// a script, which no later read of it could then open by that name.
void refuseWildcardSource(const QString& command)
{
    if (!command.contains('*') && !command.contains('?'))
        return;
    Log::write("source directory refused: " + command + " holds a wildcard");
    MsgBox("Warning, can not use " + command + " as the source directory: it holds a wildcard (* or ?)!  Please start "
               "Setup.exe from the disk or the directory of your copy of Corvane.",
           MB_ICONSTOP, AppTitle);
    endProgramNow(ExitStatus::RefusedAtStartup);
}

} // namespace

// The checks run from cheap to thorough: blank command line, wildcard, presence of the script, its
// content. No return follows the endProgramNow calls, so the sequence relies on them not coming
// back.
void WaitWindow::runStartupSequence()
{
    const QString command = Machine::instance().commandLine();
    if (Trim(command).isEmpty()) {
        MsgBox("In order to install Corvane.Exe, you must load Setup.exe first.  If you can not locate this file, your "
               "copy of Corvane may be uncomplete or been modified.  Please get the latest update from " +
                   UpdateSourceText,
               MB_ICONSTOP, AppTitle);
        endProgramNow(ExitStatus::RefusedAtStartup);
    }
    refuseWildcardSource(command);
    // The found name is compared without regard to case, so INSTALL.INF passes.
    if (Trim(Machine::instance().findFile(command + "install.inf")).toLower() != "install.inf") {
        MsgBox("Warning, can not find install.inf!  If you can not locate this file, your copy of Corvane may be "
               "uncomplete or have been modified.  Please get the most recent copy of Corvane.Exe from " +
                   UpdateSourceText + ", Thank you.",
               MB_ICONSTOP, AppTitle);
        endProgramNow(ExitStatus::RefusedAtStartup);
    }
    refuseUnusableScript(command + "install.inf");
    if (MsgBox(DisclaimerText(), MB_YESNO | MB_ICONSTOP, "QUOL Disclaimer") == IDNO) {
        Unload();
        return;
    }
    Form1.load().ShowModal();
    // Set ahead of ReadProgramCaption, the first step here that calls ReadScript.
    run_.ScriptBufSize = 256;
    Screen::setMousePointer(vbHourglass);
    Image1->setTop(0);
    Image1->setLeft(0);
    setHeight(Image1->Height());
    setWidth(Image1->Width());
    // Centring uses the window's own size, so the resizing above must come first. On a screen 9600
    // units wide, the 9285 of the picture leave about 158 on the left.
    setLeft(Screen::width() / 2 - Width() / 2);
    setTop(Screen::height() / 2 - Height() / 2);
    ReadProgramCaption();
    ApplyProgramCaption();
    Show();
    Refresh();
    Screen::setMousePointer(vbDefault);
    ShowInstallWindow();
}

// The install window stays modal over this one for the whole installation;
// it reaches this window and the overwrite window only through what it is
// given here.
void WaitWindow::ShowInstallWindow()
{
    // All the links are set before ShowModal, which holds this method until the install window
    // closes.
    InstallWindow& install = Install.load(run_);
    install.startupWindow = this;
    install.overwriteQuestion = [](const QString& question) { return Warn.load().Ask(question); };
    run_.view = &install;
    // The RunState outlives the install window, so its view pointer is cleared on unloading
    // instead of being left dangling.
    QObject::connect(&install, &Form::unloaded, this, [this] { run_.view = nullptr; });
    install.ShowModal();
}

void WaitWindow::Form_Unload()
{
    // The program ends with this window: nothing may bring a window back.
    Forms::endCreation();
    Warn.unload();
    // After a No to the disclaimer there is no install window, hence the test. The conversation is
    // ended while the window that holds it still exists.
    if (Install.exists())
        Install().EndProgramManagerConversation();
    Install.unload();
}

int runSetupProgram(const QString& commandLine, std::function<void(ExitStatus, const RunState&)> atEnd)
{
    // Must precede Wait.load, whose start-up sequence reads the command line.
    Machine::instance().setCommandLine(commandLine);
    RunState run;
    run.record = RecordWriter::ofThisRun();
    // The hook holds the run by reference, which works because the hooks are run in the return
    // expression below, before the local goes out of scope.
    if (atEnd)
        atProgramEnd([&run, atEnd](ExitStatus status) { atEnd(status, run); });
    Wait.load(run);
    // Windows may outlive the start-up sequence; the program runs until the
    // last one is gone.
    if (!Forms::loaded().isEmpty()) {
        // Entered only while a window is left: with none, no unloaded signal would come to quit
        // the loop.
        QEventLoop loop;
        for (Form* form : Forms::loaded())
            QObject::connect(form, &Form::unloaded, &loop, [&loop] {
                if (Forms::loaded().isEmpty())
                    loop.quit();
            });
        loop.exec();
    }
    return static_cast<int>(runProgramEndHooks(plannedExitStatus()));
}

} // namespace corv
