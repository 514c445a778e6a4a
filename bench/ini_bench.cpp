// The parse of a setup script of many list entries, as the installer holds
// it while it copies: the time to parse it, the time to read every entry,
// and the heap the parse holds, the file's bytes included ("heap_bytes",
// "heap_bytes_per_key", from malloc's own count, so that Qt's containers
// are counted too).
#include "platform/profile/ini.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

QByteArray scriptOf(int entries)
{
    QByteArray script = "[Def]\r\ndefdir=bench\r\n[Files]\r\n";
    for (int i = 0; i < entries; ++i)
        script += QString::asprintf("file %d=f%05d.da_,f%05d.dat,1\r\n", i + 1, i, i).toLatin1();
    return script;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_ParseScript(benchmark::State& state)
{
    const QByteArray script = scriptOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(corv::IniFile::parse(script));
    // The heap held by one parse of bytes of its own, as the installer's
    // parse is the only holder of the bytes it read.
    const size_t before = heapInUse();
    corv::IniFile held;
    {
        QByteArray own(script.constData(), script.size());
        held = corv::IniFile::parse(own);
    }
    const double bytes = double(heapInUse() - before);
    state.counters["heap_bytes"] = bytes;
    state.counters["heap_bytes_per_key"] = bytes / double(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseScript)->Arg(500)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadEveryEntry(benchmark::State& state)
{
    const int entries = int(state.range(0));
    const corv::IniFile ini = corv::IniFile::parse(scriptOf(entries));
    QStringList keys;
    for (int i = 0; i < entries; ++i)
        keys.append("file " + QString::number(i + 1));
    for (auto _ : state)
        for (const QString& key : keys)
            benchmark::DoNotOptimize(ini.value("Files", key));
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_ReadEveryEntry)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
