// Program Manager's cost of one execute that adds 3,000 items to a group,
// against its peer, writing that group's file once: the goal is a ratio near
// 1, one write per command string however many items it holds (a write per
// item made the same execute cost thousands of writes).
#include "platform/machine/replacefile.h"
#include "platform/machine/machine.h"
#include "progman/executor.h"
#include "progman/groupfile.h"
#include "progman/groupstore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kItems = 3000;

QString threeThousandItems()
{
    QString text;
    for (int i = 0; i < kItems; ++i)
        text += QString("[AddItem(c:\\apps\\p%1.exe,Program %1)]").arg(i);
    return text;
}

void BM_ExecuteOfThreeThousandItems(benchmark::State& state)
{
    QTemporaryDir dir;
    corv::Machine::instance().boot(dir.path());
    const QString items = threeThousandItems();
    for (auto _ : state) {
        state.PauseTiming();
        corv::progman::GroupStore store;
        store.load();
        (void)store.deleteGroup("Big"); // none yet in the first round
        if (const auto created = store.createGroup("Big"); !created) {
            state.SkipWithError(qPrintable(created.error()));
            break;
        }
        state.ResumeTiming();
        const auto result = corv::progman::executeCommands(store, items);
        if (!result.outcome)
            state.SkipWithError(qPrintable(result.outcome.error()));
    }
}
BENCHMARK(BM_ExecuteOfThreeThousandItems)->Unit(benchmark::kMillisecond);

void BM_PeerOneWriteOfTheGroupFile(benchmark::State& state)
{
    QTemporaryDir dir;
    corv::progman::Group group{"Big", {}, {}};
    for (int i = 0; i < kItems; ++i)
        group.items << corv::progman::Item{QString("c:\\apps\\p%1.exe").arg(i), QString("Program %1").arg(i), {}, 0};
    for (auto _ : state) {
        const QString error = corv::writeFileAtomically(dir.path() + "/BIG.GRP", corv::progman::writeGroupFile(group));
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_PeerOneWriteOfTheGroupFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
