#pragma once
// Runs the command string of one DDE execute against the groups: parses it
// whole (a malformed string, or one of more than kMaxCommandsPerExecute
// commands, does nothing), then runs its commands in order and stops at the
// first one refused; the commands before it stay done. The group files its
// items changed are written once, at the end.
//
// Commands, names without regard to case:
//   CreateGroup(name[,groupfile])   the group file is always of our choosing
//   DeleteGroup(name)
//   ShowGroup(name[,showcommand])
//   AddItem(cmdline[,name[,iconpath[,iconindex[,...]]]])  up to 10 parameters;
//       an icon index that is not a number counts as 0, as atoi reads it
//   Reload([name])
//   ExitProgman([savestate])        ends Program Manager after the answer

#include "progman/groupstore.h"

namespace corv::progman {

struct ExecuteResult {
    Result<> outcome; // a failure says why the execute was refused
    bool exitRequested = false;
    bool changed = false; // some command ran: the window should refresh
};

constexpr int kMaxCommandsPerExecute = 4096;

ExecuteResult executeCommands(GroupStore& store, const QString& text);

} // namespace corv::progman
