// The overwrite question at every showing, answered by its keys through the
// answer driver (offscreen): four files that all exist already, one key per
// showing, in every order of Y, N, A and C, C's question answered No in one
// run and Yes in another. Each file ends as its answer says, and no run
// hangs: a key that reached no window would end the run with status 6.
#include "tests/support/distributions.h"
#include "tests/support/e2e.h"
#include "tests/support/files.h"
#include "tests/support/qtprint.h"

#include <QStringList>
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

const QStringList Files{"a.dll", "b.dll", "c.dll", "d.dll"};
const QByteArray OldBytes = "the file already installed\r\n", NewBytes = "the file from the disk\r\n";

QByteArray installInf()
{
    QByteArray text = "[Def]\r\nprogramcapt=Corvane Setup\r\ndefdir=corvane\r\nneedspace=1000\r\ndefgroup=Corvane\r\n"
                      "[SystemFiles]\r\nfile 1=EndMark\r\n[Files]\r\n";
    for (int i = 0; i < Files.size(); ++i)
        text += QString("file %1=%2,%2,1\r\n").arg(i + 1).arg(Files[i]).toUtf8();
    return text + QString("file %1=EndMark\r\n").arg(Files.size() + 1).toUtf8();
}

struct Order {
    std::string keys;   // one per showing, "ynac" in some order
    bool cancelConfirmed; // C's question answered Yes (the run aborts) or No (it goes on)
};

void PrintTo(const Order& order, std::ostream* os)
{
    *os << order.keys << (order.cancelConfirmed ? ", cancel confirmed" : ", cancel not confirmed");
}

std::string nameOf(const ::testing::TestParamInfo<Order>& info)
{
    return info.param.keys + (info.param.cancelConfirmed ? "_CancelYes" : "_CancelNo");
}

std::vector<Order> everyOrder()
{
    std::vector<Order> orders;
    std::string keys = "acny"; // sorted, for next_permutation
    do
        for (bool confirmed : {false, true})
            orders.push_back({keys, confirmed});
    while (std::next_permutation(keys.begin(), keys.end()));
    return orders;
}

class OverwriteKeys : public ::testing::TestWithParam<Order> {};

TEST_P(OverwriteKeys, EachShowingTakesItsKeyAndEveryFileEndsAsAnswered)
{
    const Order& order = GetParam();
    const corvtest::TempMachine machine;
    QMap<QString, QByteArray> disk{{"install.inf", installInf()}};
    for (const QString& name : Files) {
        disk[name] = NewBytes;
        corvtest::writeFile(machine.driveC() + "/apps/" + name, OldBytes);
    }
    const QString disk1 = corvtest::writeDisks(machine, {disk}).value(0);

    // What each file should hold, how many questions come, and the status.
    QString answers = corvtest::AnswersUpToInstall +
                      "form Install type Txt_Dest c:\\apps\nform Install click Option2\nform Install click Cmd_Start\n";
    QList<QByteArray> expected;
    int showings = 0, exitCode = 0;
    bool asking = true, aborted = false;
    for (int i = 0; i < Files.size(); ++i) {
        if (aborted) {
            expected << OldBytes;
            continue;
        }
        if (!asking) {
            expected << NewBytes;
            continue;
        }
        const char key = order.keys[size_t(i)];
        ++showings;
        answers += QString("form Warn key %1\n").arg(QChar(key));
        switch (key) {
        case 'y': expected << NewBytes; break;
        case 'n': expected << OldBytes; break;
        case 'a':
            expected << NewBytes;
            asking = false;
            break;
        case 'c':
            answers += order.cancelConfirmed ? "msgbox CANCEL??? -> Yes\n" : "msgbox CANCEL??? -> No\n";
            aborted = order.cancelConfirmed;
            expected << (aborted ? OldBytes : NewBytes); // No goes on as Yes does
            if (aborted)
                exitCode = 3;
            break;
        }
    }
    answers += "always msgbox * -> OK\n";

    const corvtest::SetupRun run = corvtest::runSetup(machine, "A:\\", answers, disk1, 30000);

    ASSERT_TRUE(run.finished) << "the run hung";
    EXPECT_EQ(run.exitCode, exitCode) << run.standardError.toStdString();
    EXPECT_EQ(run.linesStartingWith("window shown: Warn").size(), showings);
    EXPECT_TRUE(run.linesStartingWith("unattended: no answer").isEmpty()) << run.standardError.toStdString();
    for (int i = 0; i < Files.size(); ++i)
        EXPECT_EQ(machine.readFile(machine.driveC() + "/apps/" + Files[i]), expected[i]) << Files[i].toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, OverwriteKeys, ::testing::ValuesIn(everyOrder()), nameOf);

} // namespace
