// Program Manager's upkeep: its window names a prefix other than the
// default, `progman --quit` ends the one serving a prefix,
// `--idle-exit` ends an idle one (never while an installation holds the
// prefix), `--remove-group` deletes a group with or without a running one,
// the one-shot commands never make a prefix, a group's items are asked for by
// a DDE request, and a group made and deleted again leaves Program Manager's
// files byte for byte as they were.
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/progmanctl.h"
#include "tests/support/qtprint.h"
#include "tests/support/wait.h"
#include "tests/support/xdesktop.h"

#include "platform/base/errors.h"
#include "platform/dde/dde.h"
#include "platform/machine/runlock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using corvtest::ProgramRun;
using corvtest::TempMachine;
using namespace std::chrono_literals;

namespace {

// Runs the built progman binary against a temporary prefix and judges it from outside, by exit
// codes, error text, DDE answers and the files it leaves on drive C. Most tests start a
// long-running process with serve(), which waits until progman answers, and then act on it with
// one-shot runs of the same binary or with DDE commands. All of them share the prefix of one
// machine, which is how the one-shot runs find the serving process. A test that ends the server
// waits for the process to finish before it goes on, since later steps depend on nobody serving
// the prefix.
class ProgmanUpkeepTest : public ::testing::Test {
protected:
    // Runs before the machine member is destroyed, so progman stops while its prefix still exists.
    // Several tests have ended progman by then, so stopProgman() must also succeed with none
    // running.
    void TearDown() override { EXPECT_TRUE(corvtest::stopProgman(machine)); }

    ProgramRun progman(const QStringList& arguments, const QString& prefix = {})
    {
        return corvtest::runProgram(corvtest::binPath("progman"),
                                    QStringList{"--prefix", prefix.isEmpty() ? machine.prefix() : prefix} + arguments);
    }

    // The caller must hold the returned pointer for as long as it needs the server, even if it
    // never reads it, because destroying a QProcess kills a process that still runs.
    std::unique_ptr<QProcess> serve(const QStringList& arguments = {})
    {
        auto process = corvtest::startProgram(corvtest::binPath("progman"),
                                              QStringList{"--prefix", machine.prefix()} + arguments);
        // A command sent before progman answers would find nobody to take it.
        EXPECT_TRUE(corvtest::waitUntil([&] { return corv::progmanAnswers(); }, 10s, "progman answers"));
        return process;
    }

    QByteArray windowsFile(const QString& name) const
    {
        return corvtest::readFile(machine.driveC() + "/WINDOWS/" + name);
    }

    TempMachine machine;
};

TEST_F(ProgmanUpkeepTest, ItsWindowTitleNamesAPrefixThatIsNotTheDefault)
{
    corvtest::XDesktop desktop;
    if (const QString why = desktop.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    corvtest::ProgramOptions options;
    // A platform named in this variable would override the choice made from DISPLAY, and the
    // window would not appear on the test's desktop.
    options.environment.remove("QT_QPA_PLATFORM");
    options.environment.insert("DISPLAY", desktop.display());
    auto server = corvtest::startProgram(corvtest::binPath("progman"), {"--prefix", machine.prefix()}, options);
    EXPECT_NE(desktop.window("Program Manager - " + machine.prefix()), 0u);
    ASSERT_EQ(progman({"--quit"}).exitCode, 0);
    EXPECT_TRUE(server->waitForFinished(10000));
}

TEST_F(ProgmanUpkeepTest, QuitEndsTheProgmanOfThePrefix)
{
    auto server = serve();
    const ProgramRun quit = progman({"--quit"});
    EXPECT_EQ(quit.exitCode, 0) << quit.standardError.toStdString();
    EXPECT_TRUE(server->waitForFinished(10000));
    EXPECT_EQ(server->exitCode(), 0);
    EXPECT_FALSE(corv::progmanAnswers());

    // The first run left nobody serving the prefix, so the same command now fails with 1 and names
    // the prefix.
    const ProgramRun again = progman({"--quit"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.standardError.contains("no Program Manager runs for " + machine.prefix()))
        << again.standardError.toStdString();
}

TEST_F(ProgmanUpkeepTest, AnIdleProgmanEndsItselfButNotWhileAnInstallationHoldsThePrefix)
{
    auto lock = corvtest::holdRunLock(machine);
    // The lock must be seen as held before the server starts. With an idle limit of 1 second,
    // progman could otherwise end before the lock was there to keep it.
    ASSERT_TRUE(corvtest::waitUntil([] { return corv::prefixRunLockHeld(); }, 20s, "flock holds the lock"));
    auto server = serve({"--idle-exit", "1"});
    // Its idle time passes twice over while the lock is held: it stays.
    EXPECT_FALSE(server->waitForFinished(2500));
    EXPECT_TRUE(corv::progmanAnswers());

    // Killing the holder releases the lock, and from here on nothing keeps the idle progman alive.
    lock->kill();
    lock->waitForFinished();
    EXPECT_TRUE(corvtest::waitUntil([&] { return server->state() == QProcess::NotRunning; }, 30s,
                                    "progman ended itself"));
    EXPECT_EQ(server->exitCode(), 0);
}

TEST_F(ProgmanUpkeepTest, AConversationKeepsAnIdleProgmanRunning)
{
    auto server = serve({"--idle-exit", "1"});
    corv::DdeConversation conversation;
    conversation.open("PROGMAN", "PROGMAN", 50);
    // No command is sent in these 2.5 seconds, so it is the open conversation alone that outlasts
    // the limit of 1 second.
    EXPECT_FALSE(server->waitForFinished(2500));
    conversation.execute("[CreateGroup(Kept)]", 50);
    // Closing has to come before the wait below, which would run out while the conversation kept
    // progman alive.
    conversation.close();
    EXPECT_TRUE(corvtest::waitUntil([&] { return server->state() == QProcess::NotRunning; }, 30s,
                                    "progman ended itself once the conversation was over"));
}

TEST_F(ProgmanUpkeepTest, RemoveGroupDeletesAGroupWithOrWithoutARunningProgman)
{
    auto server = serve();
    ASSERT_EQ(corvtest::sendToProgman("[CreateGroup(One)][CreateGroup(Two)]"), 0);
    // The group was made as "One" and is removed as "one": the case of a name does not matter.
    // Two, made beside it, must survive.
    const ProgramRun live = progman({"--remove-group", "one"});
    EXPECT_EQ(live.exitCode, 0) << live.standardError.toStdString();
    EXPECT_EQ(corvtest::progmanListing(machine), "Group\tTwo\n");

    ASSERT_EQ(progman({"--quit"}).exitCode, 0);
    // The next removal tests the path without a server, so the old one must be gone first.
    ASSERT_TRUE(server->waitForFinished(10000));
    const ProgramRun offline = progman({"--remove-group", "Two"});
    EXPECT_EQ(offline.exitCode, 0) << offline.standardError.toStdString();
    EXPECT_EQ(corvtest::progmanListing(machine), "");

    const ProgramRun missing = progman({"--remove-group", "Three"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardError.contains("cannot delete the group Three")) << missing.standardError.toStdString();
}

TEST_F(ProgmanUpkeepTest, OneShotCommandsOnAMissingPrefixSaySoAndMakeNone)
{
    const QString missing = machine.root() + "/no-such-prefix";
    for (const QStringList& arguments : {QStringList{"--list"}, QStringList{"--quit"}, QStringList{"--remove-group", "X"}}) {
        const ProgramRun run = progman(arguments, missing);
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.standardError.contains("progman: there is no prefix " + missing))
            << run.standardError.toStdString();
        // Checked inside the loop, so that a prefix made by one command is blamed on that command.
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
}

TEST_F(ProgmanUpkeepTest, ARequestAnswersAGroupsItemsAndRefusesAMissingGroup)
{
    auto server = serve();
    // The quotes keep the comma inside the name. Unquoted, "A, too" would be split in two, and
    // each later field would move one place along.
    ASSERT_EQ(corvtest::sendToProgman("[CreateGroup(Tools)][AddItem(c:\\t\\a.exe,\"A, too\",c:\\t\\a.ico,2)]"), 0);
    corv::DdeConversation conversation;
    conversation.open("PROGMAN", "PROGMAN", 50);
    const QJsonArray items = QJsonDocument::fromJson(conversation.request("tools", 50)).array();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]["command_line"].toString(), "c:\\t\\a.exe");
    EXPECT_EQ(items[0]["name"].toString(), "A, too");
    EXPECT_EQ(items[0]["icon_path"].toString(), "c:\\t\\a.ico");
    EXPECT_EQ(items[0]["icon_index"].toInt(), 2);
    try {
        conversation.request("Nothing", 50);
        // Reached only if the request returns. A refusal must throw, and its error number tells it
        // from other DDE failures.
        ADD_FAILURE() << "a missing group was answered";
    } catch (const corv::RuntimeError& e) {
        EXPECT_EQ(e.number(), corv::ErrDdeRefused);
    }
}

TEST_F(ProgmanUpkeepTest, AGroupMadeAndDeletedAgainLeavesTheFilesAsTheyWere)
{
    auto server = serve();
    // PROGMAN.INI is there from the start.
    EXPECT_EQ(windowsFile("PROGMAN.INI"), "[Groups]\r\n");
    ASSERT_EQ(corvtest::sendToProgman("[CreateGroup(First)][AddItem(c:\\f.exe,F)]"), 0);
    // The snapshot is taken with First in place, so the tree must come back to a state that
    // already holds a group, not just to an empty one.
    const QStringList tree = corvtest::treeOf(machine.driveC());
    const QByteArray ini = windowsFile("PROGMAN.INI"), first = windowsFile("FIRST.GRP");

    ASSERT_EQ(corvtest::sendToProgman("[CreateGroup(Second)][AddItem(c:\\s.exe,S)]"), 0);
    ASSERT_EQ(corvtest::sendToProgman("[DeleteGroup(Second)]"), 0);
    EXPECT_EQ(corvtest::treeOf(machine.driveC()), tree);
    EXPECT_EQ(windowsFile("PROGMAN.INI"), ini);

    // First is now made anew by the same commands. Its file must get the same name and the same
    // bytes, so a value that differs at each creation, such as a time stamp, would fail here.
    ASSERT_EQ(corvtest::sendToProgman("[DeleteGroup(First)]"), 0);
    ASSERT_EQ(corvtest::sendToProgman("[CreateGroup(First)][AddItem(c:\\f.exe,F)]"), 0);
    EXPECT_EQ(corvtest::treeOf(machine.driveC()), tree);
    EXPECT_EQ(windowsFile("PROGMAN.INI"), ini);
    EXPECT_EQ(windowsFile("FIRST.GRP"), first);
}

} // namespace
