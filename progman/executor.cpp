/*
 * Looks up each parsed command by name in a fixed table and calls the GroupStore operation its
 * entry holds. executeCommands() parses the text and checks the number of commands before it
 * touches the store, then passes one ExecuteResult through them all. The store carries the active
 * group from one command to the next: a CreateGroup or ShowGroup decides where the AddItem
 * commands after it put their items.
 */
#include "progman/executor.h"

#include "progman/commands.h"

#include <functional>

namespace corv::progman {

namespace {

struct CommandKind {
    const char* name;
    int minParameters;
    int maxParameters;
    // runCommand() calls this once the parameter count lies within the limits, so an entry may
    // read p[i] unchecked for i below minParameters.
    std::function<Result<>(GroupStore&, const QStringList&, ExecuteResult&)> run;
};

// Parameters left out read as empty strings: AddItem(a.exe) passes on an empty name and icon path
// and, through toInt(), icon index 0.
QString parameter(const QStringList& p, int i) { return i < p.size() ? p[i] : QString(); }

const QList<CommandKind>& commandKinds()
{
    static const QList<CommandKind> kinds = {
        {"CreateGroup", 1, 2, [](GroupStore& s, const QStringList& p, ExecuteResult&) { return s.createGroup(p[0]); }},
        {"DeleteGroup", 1, 1, [](GroupStore& s, const QStringList& p, ExecuteResult&) { return s.deleteGroup(p[0]); }},
        {"ShowGroup", 1, 2, [](GroupStore& s, const QStringList& p, ExecuteResult&) { return s.showGroup(p[0]); }},
        {"AddItem", 1, 10,
         [](GroupStore& s, const QStringList& p, ExecuteResult&) {
             return s.addItem({p[0], parameter(p, 1), parameter(p, 2), parameter(p, 3).trimmed().toInt()});
         }},
        {"Reload", 0, 1,
         [](GroupStore& s, const QStringList& p, ExecuteResult&) {
             // Reload and Reload() both arrive without parameters and reload everything;
             // Reload("") has one, an empty name, and looks for a group called that.
             return p.isEmpty() ? s.reloadAll() : s.reloadGroup(p[0]);
         }},
        {"ExitProgman", 0, 1,
         [](GroupStore&, const QStringList&, ExecuteResult& result) {
             // Only sets a flag: commands after this one still run, and the changes are still
             // saved.
             result.exitRequested = true;
             return Result<>{};
         }},
    };
    return kinds;
}

Result<> runCommand(GroupStore& store, const Command& command, ExecuteResult& result)
{
    for (const CommandKind& kind : commandKinds()) {
        if (command.name.compare(kind.name, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype count = command.parameters.size();
        if (count < kind.minParameters || count > kind.maxParameters)
            return Failure{
                QString("%1 takes %2 to %3 parameters").arg(kind.name).arg(kind.minParameters).arg(kind.maxParameters)};
        return kind.run(store, command.parameters, result);
    }
    return Failure{"unknown command " + command.name};
}

} // namespace

ExecuteResult executeCommands(GroupStore& store, const QString& text)
{
    ExecuteResult result;
    const Result<QList<Command>> parsed = parseCommands(text);
    if (!parsed) {
        result.outcome = parsed.failure();
        return result;
    }
    if (parsed->size() > kMaxCommandsPerExecute) {
        result.outcome = Failure{QString("too many commands in one execute: %1 (at most %2)")
                                     .arg(parsed->size())
                                     .arg(kMaxCommandsPerExecute)};
        return result;
    }
    for (const Command& command : *parsed) {
        // Set before the command runs, so it is true even when the first command is refused.
        result.changed = true;
        if (Result<> done = runCommand(store, command, result); !done) {
            result.outcome = done;
            break;
        }
    }
    // The commands done before a refused one stay done, and are saved too.
    if (const Result<> saved = store.saveChanges(); !saved)
        result.outcome = Failure{result.outcome ? saved.error() : result.outcome.error() + "; " + saved.error()};
    return result;
}

} // namespace corv::progman
