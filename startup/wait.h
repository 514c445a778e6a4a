#pragma once
// The start-up window Wait: the program's first window. Its load step is the
// entry point and runs the whole program; it stays behind the install window,
// and unloading it closes every other window, which ends the program.

#include "fileservices/runstate.h"
#include "platform/base/errors.h"
#include "platform/windows/controls.h"

#include <functional>

namespace corv {

class WaitWindow : public Form {
public:
    explicit WaitWindow(RunState& run);
    Image* Image1 = nullptr;

    void GetSourceDir();
    void ReadProgramCaption();
    void ApplyProgramCaption();

protected:
    void createControls() override;
    void Form_Load() override;   // the start-up sequence
    void Form_Unload() override; // the closing step

private:
    void runStartupSequence();
    void ShowInstallWindow();

    RunState& run_;
};

inline FormSlot<WaitWindow> Wait{"Wait"};

// The disclaimer shown before anything else.
QString DisclaimerText();

// Runs the setup program with `commandLine` as its command line and returns
// its exit status once no window is left.
// `atEnd`, when given, runs with the others at the program's end, also when
// it ends at once, and is given the run's state.
int runSetupProgram(const QString& commandLine,
                    std::function<void(ExitStatus, const RunState&)> atEnd = nullptr);

} // namespace corv
