// The DDE client end against a real progman child process in a temporary
// machine, and against servers that misbehave on purpose.
#include "tests/support/qtprint.h"
#include "tests/support/errors.h"
#include "tests/support/fakeprogman.h"
#include "tests/support/progmanctl.h"
#include "tests/support/wait.h"
#include "platform/dde/dde.h"
#include "platform/base/errors.h"
#include "platform/machine/machine.h"
#include "progman/groupfile.h"
#include "progman/groupstore.h"

#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <thread>

using namespace std::chrono_literals;

using corv::DdeConversation;
using corv::RuntimeError;

namespace {

// Sends Program Manager commands through the DDE client and checks two results: the error number
// the caller gets, and the groups and items left behind afterwards. Tests that need the real
// server start it themselves. Their commands travel over a local socket to the child, and the
// outcome is read back as a listing or by loading a GroupStore. Tests of timing and silence put a
// FakeProgman on the same socket path instead, so they must not start the child as well. In these
// tests 0 is success, 282 no partner or a lost one, 285 a refused command and 286 no answer in
// time.
const QString kProgman = corvtest::binPath("progman");

using corvtest::errorOf;
using corvtest::FakeProgman;
using corvtest::ProgmanChild;

class DdeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        corv::Machine::instance().boot(dir.path());
    }

    void TearDown() override { stopProgman(); }

    // Call stopProgman() first if a child is running: the new child is constructed before the
    // assignment destroys the old one, so both would serve the same folder for a moment. The
    // ASSERT leaves only this helper, so a test goes on after a failed start.
    void startProgman()
    {
        progman = std::make_unique<ProgmanChild>(dir.path(), ProgmanChild::PrefixBy::Environment);
        ASSERT_TRUE(progman->answers());
    }

    void stopProgman()
    {
        // TearDown also comes here after tests that never started a child or have already dropped
        // it.
        if (!progman)
            return;
        progman->kill();
        progman.reset();
    }

    // After an item's command line come its title and its icon file, which is empty if none was
    // given.
    QString list() { return corvtest::progmanListing(dir.path()); }

    // Runs each command in one new conversation; the error numbers in order.
    QList<int> run(const QStringList& commands)
    {
        DdeConversation conversation;
        // Opened outside errorOf, so a failure here leaves run() as an exception instead of
        // appearing as a number in the list.
        conversation.open("PROGMAN", "PROGMAN", 50);
        QList<int> errors;
        for (const QString& command : commands)
            errors << errorOf([&] { conversation.execute(command, 50); });
        return errors;
    }

    // Declared before the child, so it is destroyed after it and the folder outlives the process
    // that uses it.
    QTemporaryDir dir;
    std::unique_ptr<ProgmanChild> progman;
};

TEST_F(DdeTest, OpensOnlyProgmanProgman)
{
    startProgman();
    const struct {
        const char* application;
        const char* topic;
        int error;
    } cases[] = {
        {"PROGMAN", "PROGMAN", 0}, {"progman", "Progman", 0}, {"PROGMAN", "Groups", 282},
        {"WINWORD", "PROGMAN", 282}, {"", "", 282},
    };
    for (const auto& c : cases) {
        // A new conversation for each case, so that isOpen() reflects this open alone.
        DdeConversation conversation;
        EXPECT_EQ(errorOf([&] { conversation.open(c.application, c.topic, 50); }), c.error) << c.application << "|" << c.topic;
        EXPECT_EQ(conversation.isOpen(), c.error == 0);
    }
}

TEST_F(DdeTest, AcknowledgesDoneCommandsAndRefusesTheOthers)
{
    startProgman();
    // The order matters, since all commands share one conversation: the first two are refused
    // because no group exists yet, and the later AddItems need the CreateGroup before them. A
    // refusal does not end the conversation.
    const struct {
        QString command;
        int error;
    } cases[] = {
        {"[DeleteGroup(Corvane)]", 285},
        {"[AddItem(c:\\apps\\cal.exe,Calendar,)]", 285},
        {"[CreateGroup(Corvane)]", 0},
        {"[AddItem(c:\\apps\\cal.exe,Calendar,c:\\apps\\cal.ico)]", 0},
        {"[AddItem(c:\\apps\\cal.exe,,)]", 0},
        {"[AddItem(c:\\apps\\x.exe,\"x)][DeleteGroup(Corvane)][AddItem(y\",)]", 0},
        {"[ShowGroup(CORVANE,1)]", 0},
        {"[Explode(Corvane)]", 285},
        {"[AddItem(c:\\apps\\cal.exe]", 285},
        {QString(70000, 'x'), 285},
    };
    QList<int> expected;
    QStringList commands;
    for (const auto& c : cases) {
        commands << c.command;
        expected << c.error;
    }
    EXPECT_EQ(run(commands), expected);
    // An empty title becomes the file's base name: cal.exe gives "cal". The quoted title keeps its
    // brackets and parentheses as plain text, so the DeleteGroup inside it is not run and the
    // group survives.
    EXPECT_EQ(list(), "Group\tCorvane\n"
                      "Item\tc:\\apps\\cal.exe\tCalendar\tc:\\apps\\cal.ico\t0\n"
                      "Item\tc:\\apps\\cal.exe\tcal\t\t0\n"
                      "Item\tc:\\apps\\x.exe\tx)][DeleteGroup(Corvane)][AddItem(y\t\t0\n");
}

TEST_F(DdeTest, ReplacingAGroupDropsItsOldItems)
{
    startProgman();
    EXPECT_EQ(run({"[CreateGroup(Tools)]", "[AddItem(old.exe,Old,)]"}), QList<int>({0, 0}));
    // The group is found as "tools" although it was created as "Tools": names match without regard
    // to case.
    EXPECT_EQ(run({"[DeleteGroup(tools)]", "[CreateGroup(Tools)]", "[AddItem(new.exe,New,)]"}), QList<int>({0, 0, 0}));
    EXPECT_EQ(list(), "Group\tTools\nItem\tnew.exe\tNew\t\t0\n");
}

TEST_F(DdeTest, ARestartedProgmanKeepsTheGroups)
{
    startProgman();
    EXPECT_EQ(run({"[CreateGroup(One)]", "[AddItem(a.exe,A,)]", "[CreateGroup(Two)]"}), QList<int>({0, 0, 0}));
    stopProgman();
    startProgman();
    // Two was created last, so b.exe lands in One only because ShowGroup selects it.
    EXPECT_EQ(run({"[ShowGroup(one)]", "[AddItem(b.exe,B,)]"}), QList<int>({0, 0}));
    EXPECT_EQ(list(), "Group\tOne\nItem\ta.exe\tA\t\t0\nItem\tb.exe\tB\t\t0\nGroup\tTwo\n");
}

TEST_F(DdeTest, ServesClientsSideBySideEachWithItsOwnGroup)
{
    startProgman();
    EXPECT_EQ(run({"[CreateGroup(G1)]"}), QList<int>({0}));

    DdeConversation first, second;
    first.open("PROGMAN", "PROGMAN", 50);
    second.open("PROGMAN", "PROGMAN", 50);
    first.execute("[CreateGroup(G2)]", 50);
    second.execute("[CreateGroup(G3)][AddItem(three.exe)]", 50);
    // G3 is the newest group by now, yet two.exe must go to G2, the group this conversation
    // created.
    first.execute("[AddItem(two.exe)]", 50);
    first.close();
    second.close();
    DdeConversation third;
    third.open("PROGMAN", "PROGMAN", 50);
    // Goes to G2, where the last command acted, although the conversation working in G3 was closed
    // last.
    third.execute("[AddItem(last.exe)]", 50); // where Program Manager was left
    EXPECT_EQ(list(), QString("Group\tG1\nGroup\tG2\nItem\ttwo.exe\ttwo\t\t0\nItem\tlast.exe\tlast\t\t0\n"
                              "Group\tG3\nItem\tthree.exe\tthree\t\t0\n"));
}

TEST_F(DdeTest, SurvivesMalformedFrames)
{
    startProgman();
    using namespace corv::ddewire;
    // The encoded cases use known frames in the wrong place: a command before any Initiate, an
    // Initiate with one name, an unknown type, a second Initiate, and an Ack from the client. The
    // length 15 is 7 + 1 + 7; without it the QByteArray would stop at the NUL and hold only the
    // first name.
    const QByteArray cases[] = {
        QByteArray::fromHex("ffffffff"),
        QByteArray::fromHex("00000000"),
        QByteArray::fromHex("00010001") + QByteArray(70000, 'x'),
        encode(Execute, "[CreateGroup(Sneaky)]"),
        encode(Initiate, "PROGMAN"),
        encode('?', "PROGMAN"),
        encode(Initiate, QByteArray("PROGMAN\0PROGMAN", 15)) + encode(Initiate, QByteArray("PROGMAN\0PROGMAN", 15)),
        encode(Initiate, QByteArray("PROGMAN\0PROGMAN", 15)) + encode(Ack),
    };
    for (const QByteArray& bytes : cases) {
        QLocalSocket raw;
        raw.connectToServer(corv::progmanSocketPath());
        ASSERT_TRUE(raw.waitForConnected(1000));
        raw.write(bytes);
        raw.flush();
        // The server has to hang up. The state is checked first because waitForDisconnected()
        // returns false on a socket that is already disconnected.
        EXPECT_TRUE(raw.state() == QLocalSocket::UnconnectedState || raw.waitForDisconnected(5000))
            << bytes.left(20).toHex().toStdString();
    }
    EXPECT_EQ(run({"[CreateGroup(Fine)]"}), QList<int>({0}));
    // Sneaky is absent: a command sent before an Initiate is not carried out.
    EXPECT_EQ(list(), "Group\tFine\n");
}

TEST_F(DdeTest, NobodyListeningIsNoAnswer)
{
    DdeConversation conversation;
    EXPECT_FALSE(corv::progmanAnswers());
    EXPECT_EQ(errorOf([&] { conversation.open("PROGMAN", "PROGMAN", 10); }), 282);
    EXPECT_EQ(errorOf([&] { conversation.execute("[CreateGroup(A)]", 10); }), 282);
    EXPECT_FALSE(conversation.isOpen());
    conversation.close();
}

TEST_F(DdeTest, ALostConversationIsNoAnswer)
{
    startProgman();
    DdeConversation conversation;
    conversation.open("PROGMAN", "PROGMAN", 50);
    stopProgman();
    // A lost partner closes the conversation, unlike a timeout, which leaves it open.
    EXPECT_EQ(errorOf([&] { conversation.execute("[CreateGroup(A)]", 50); }), 282);
    EXPECT_FALSE(conversation.isOpen());
}

using namespace corv::ddewire;

TEST_F(DdeTest, AServerThatDoesNotAnswerTheInitiateIsNoAnswer)
{
    FakeProgman silent(corv::progmanSocketPath(), FakeProgman::scripted({{0, 0}}));
    DdeConversation conversation;
    EXPECT_EQ(errorOf([&] { conversation.open("PROGMAN", "PROGMAN", 3); }), 282);
    EXPECT_FALSE(conversation.isOpen());
}

TEST_F(DdeTest, AnExecuteWithoutAnswerTimesOut)
{
    // The first pair answers the Initiate, the second leaves the command without an answer.
    FakeProgman silent(corv::progmanSocketPath(), FakeProgman::scripted({{Ack, 0}, {0, 0}}));
    DdeConversation conversation;
    conversation.open("PROGMAN", "PROGMAN", 50);
    EXPECT_EQ(errorOf([&] { conversation.execute("[CreateGroup(A)]", 3); }), 286);
    EXPECT_TRUE(conversation.isOpen());
}

TEST_F(DdeTest, ALateAnswerIsNotTakenForTheNextOne)
{
    FakeProgman slow(corv::progmanSocketPath(), FakeProgman::scripted({{Ack, 0}, {Ack, 600}, {Nack, 0}}));
    DdeConversation conversation;
    conversation.open("PROGMAN", "PROGMAN", 50);
    EXPECT_EQ(errorOf([&] { conversation.execute("[CreateGroup(A)]", 2); }), 286);
    // The expected 285 comes from the Nack. If the late Ack to the first command were taken for
    // this one, the result would be 0.
    EXPECT_EQ(errorOf([&] { conversation.execute("[CreateGroup(B)]", 50); }), 285);
}

TEST_F(DdeTest, KillDuringWritesLeavesWholeGroupFiles)
{
    // Different delays let the kill land at different points in the run of writes.
    for (int delayMs : {30, 90, 200}) {
        startProgman();
        DdeConversation conversation;
        conversation.open("PROGMAN", "PROGMAN", 50);
        conversation.execute(QString("[CreateGroup(Burst%1)]").arg(delayMs), 50);
        // Read before the thread starts, so that the thread needs only a number and never touches
        // the child object.
        const qint64 pid = progman->processId();
        std::thread killer([pid, delayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::kill(pid_t(pid), SIGKILL);
        });
        int acknowledged = 0, error = 0;
        for (; error == 0 && acknowledged < 100000; ++acknowledged)
            error = errorOf([&] { conversation.execute(QString("[AddItem(c:\\p%1.exe,Item %1,)]").arg(acknowledged), 50); });
        // The loop also counts the command that failed: with three acknowledged and the fourth
        // lost, it stops at 4, and this makes it 3.
        --acknowledged;
        // Destroying a std::thread that has not been joined would terminate the whole test
        // program.
        killer.join();
        progman->waitForEnd();
        progman.reset();
        EXPECT_EQ(error, 282);

        const QDir windows(dir.path() + "/drive_c/WINDOWS");
        for (const QString& name : windows.entryList({"*.GRP"}, QDir::Files)) {
            QFile file(windows.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(corv::progman::readGroupFile(file.readAll()).has_value()) << name.toStdString();
        }
        corv::progman::GroupStore store;
        EXPECT_TRUE(store.load().isEmpty());
        ASSERT_EQ(store.groups().size(), 1);
        const qsizetype items = store.groups()[0].items.size();
        // An acknowledged item must be on disk. One more is allowed, because the kill can fall
        // after an item is written and before its answer arrives: 40 acknowledged means 40 or 41
        // items.
        EXPECT_TRUE(items == acknowledged || items == acknowledged + 1) << items << " items, " << acknowledged << " acknowledged";
        startProgman();
        // Removes this pass's group, since the next pass expects to find exactly one.
        EXPECT_EQ(run({QString("[DeleteGroup(Burst%1)]").arg(delayMs)}), QList<int>({0}));
        stopProgman();
    }
}

TEST_F(DdeTest, StartsProgmanWhenNoneAnswersAndEndsItOnExitProgman)
{
    QFile stale(corv::progmanSocketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // left behind by a dead server
    stale.close();
    ASSERT_TRUE(corv::ensureProgmanRunning(kProgman));
    // The second call finds a server that answers and must succeed as well.
    EXPECT_TRUE(corv::ensureProgmanRunning(kProgman));
    EXPECT_EQ(run({"[ExitProgman(0)]"}), QList<int>({0}));
    // The command is acknowledged before the process is gone, hence the wait. This child is not
    // held in the fixture, so TearDown would not stop it.
    EXPECT_TRUE(corvtest::waitUntil([] { return !corv::progmanAnswers(); }, 5s, "Program Manager has ended"));
}

// Counts the times a file of `folder` is replaced by a rename onto it.
class RenameCounter {
public:
    // Non-blocking, so that the read in renamesOnto() returns an error once the queue is empty
    // instead of waiting for another rename.
    explicit RenameCounter(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO);
    }
    ~RenameCounter() { ::close(fd_); }
    // Reading uses up the queued events, including those for other names, and the count carries
    // over between calls. Use one counter for one name.
    int renamesOnto(const QString& name)
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && QFile::decodeName(event->name) == name)
                    ++count_;
                // Events vary in length: the name follows the fixed part and takes event->len
                // bytes, padding included.
                p += sizeof(inotify_event) + event->len;
            }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

TEST_F(DdeTest, AFrameOfThreeThousandItemsIsAnsweredAndItsGroupWrittenOnce)
{
    startProgman();
    EXPECT_EQ(run({"[CreateGroup(Big)]"}), QList<int>({0}));
    const QString windows = dir.path() + "/drive_c/WINDOWS";
    // Created after the group, so that the file written for CreateGroup is not counted.
    RenameCounter renames(windows);
    QString items;
    // The 3000 commands make a single frame of 46,890 characters: 12 for each command plus 10,890
    // digits.
    for (int i = 0; i < 3000; ++i)
        items += QString("[AddItem(p%1)]").arg(i);

    DdeConversation conversation;
    conversation.open("PROGMAN", "PROGMAN", 50);
    EXPECT_EQ(errorOf([&] { conversation.execute(items, 100); }), 0);

    // Counted as soon as the answer is in, so the write has to come before the acknowledgement.
    // Saving after each item would give up to 3000 renames.
    EXPECT_EQ(renames.renamesOnto("BIG.GRP"), 1);
    corv::progman::GroupStore store;
    EXPECT_TRUE(store.load().isEmpty());
    ASSERT_EQ(store.groups().size(), 1);
    EXPECT_EQ(store.groups()[0].items.size(), 3000);
}

} // namespace
