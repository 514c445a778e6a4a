#pragma once
// The Program Manager that corvsetup starts detached in a test's machine:
// its listing, and stopping it before the machine's folder goes.

#include "tests/support/e2e.h"

#include <QString>

namespace corvtest {

// `progman --prefix <prefix> --list`: the groups and items as text.
QString progmanListing(const TempMachine& machine);

// Ends the progman serving the machine (by its own ExitProgman command, and
// by killing the process named in <prefix>/progman.lock should that fail).
// Returns false when one still runs afterwards. Harmless when none runs.
bool stopProgman(const TempMachine& machine);

} // namespace corvtest
