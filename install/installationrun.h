#pragma once
// The installation run that the install window's Start button starts: the
// free-space check, the destination checks and the creation of the
// destination, the two copy lists, and the Program Manager group. It reads
// the destination and the group choice, and shows everything, through the
// run's InstallView alone, so it runs the same with the window or with a
// test's recorder. It does not end the program at its end: its caller does.

#include "fileservices/runstate.h"

#include <cstdint>

namespace corv {

class InstallationRun {
public:
    explicit InstallationRun(RunState& run) : run_(run) {}

    enum class Outcome {
        Busy,     // a run was already going on: this press did nothing
        Refused,  // a check refused the destination: back to the window
        Finished, // the run went past its checks and is over
    };
    Outcome start();
    bool isRunning() const { return running_; }

    // The verdicts of the checks, in the 16-bit arguments the checks hand
    // back: the 8.3 verdict of the destination (checks.h), and True when
    // the free space suffices.
    void CheckDirName(std::int16_t& verdict);
    void CheckDiskSpace(std::int16_t& verdict);

private:
    bool AcceptDestination(const QString& title);
    void RefuseDestination(const QString& text, const QString& title, bool resetDrive);
    void InstallFiles();
    // False when the group failed, or was not confirmed (a time-out).
    bool CreateProgramGroup(bool reportSuccess);

    RunState& run_;
    bool running_ = false;
};

} // namespace corv
