// The name index of one folder of 20,000 files, as an install of that many
// files keeps for its disk and its destination folder: the heap it holds
// (the counter `heap_bytes`, by malloc's own count), the time to read it or
// to be told of each new file in turn, and 20,000 look-ups of names as
// stored, in another case (as a script writes them) and not there.
#include "platform/machine/folderindex.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kNames = 20000;

QString nameOf(int i) { return QString::asprintf("f%05d.dat", i); }

// A real folder of kNames empty files, open as the machine holds it.
struct Folder {
    QTemporaryDir dir;
    int fd = -1;
    Folder()
    {
        for (int i = 0; i < kNames; ++i)
            QFile(dir.filePath(nameOf(i))).open(QIODevice::WriteOnly);
        fd = ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~Folder() { ::close(fd); }
    const corv::FolderIndex* read() const
    {
        corv::startLookup();
        corv::folderIndex(dir.path(), -1); // dropped: read again below
        corv::startLookup();
        return corv::folderIndex(dir.path(), fd);
    }
};

// In use, by malloc: small blocks and the large ones it maps apart.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_ReadIndexOf20000Names(benchmark::State& state)
{
    Folder folder;
    size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        corv::startLookup();
        corv::folderIndex(folder.dir.path(), -1);
        const size_t before = heapInUse();
        state.ResumeTiming();
        corv::startLookup();
        const corv::FolderIndex* index = corv::folderIndex(folder.dir.path(), folder.fd);
        benchmark::DoNotOptimize(index);
        state.PauseTiming();
        held = heapInUse() - before;
        state.ResumeTiming();
    }
    state.counters["heap_bytes"] = double(held);
    state.counters["bytes_per_name"] = double(held) / kNames;
}
BENCHMARK(BM_ReadIndexOf20000Names)->Unit(benchmark::kMillisecond);

// The destination folder of an install: empty when first read, then told of
// each file the program makes in it, one by one.
void BM_NoteCreatedIn20000Names(benchmark::State& state)
{
    QTemporaryDir dir;
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    QStringList created;
    for (int i = 0; i < kNames; ++i)
        created << nameOf(i).toUpper();
    size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        corv::startLookup();
        corv::folderIndex(dir.path(), -1);
        const size_t before = heapInUse();
        corv::startLookup();
        if (!corv::folderIndex(dir.path(), fd)) {
            state.SkipWithError("no index");
            break;
        }
        state.ResumeTiming();
        for (const QString& name : created)
            corv::noteCreatedIn(dir.path(), name); // the index only: no file is made
        state.PauseTiming();
        held = heapInUse() - before;
        const corv::FolderIndex* index = corv::checkedFolderIndex(dir.path());
        if (!index || !index->entry(created.last().toLower()))
            state.SkipWithError("the names noted were not kept");
        state.ResumeTiming();
    }
    ::close(fd);
    state.counters["heap_bytes"] = double(held);
    state.counters["bytes_per_name"] = double(held) / kNames;
}
BENCHMARK(BM_NoteCreatedIn20000Names)->Unit(benchmark::kMillisecond);

void lookUps(benchmark::State& state, const QStringList& asked, bool found)
{
    Folder folder;
    const corv::FolderIndex* index = folder.read();
    if (!index) {
        state.SkipWithError("no index");
        return;
    }
    for (auto _ : state)
        for (const QString& name : asked) {
            const std::optional<corv::FolderEntry> entry = index->entry(name);
            if (entry.has_value() != found) {
                state.SkipWithError(qPrintable("wrong answer for " + name));
                return;
            }
            benchmark::DoNotOptimize(entry);
        }
    state.SetItemsProcessed(state.iterations() * asked.size());
}

void BM_LookUp20000NamesInUpperCase(benchmark::State& state)
{
    QStringList asked;
    for (int i = 0; i < kNames; ++i)
        asked << nameOf(i).toUpper();
    lookUps(state, asked, true);
}
BENCHMARK(BM_LookUp20000NamesInUpperCase)->Unit(benchmark::kMillisecond);

void BM_LookUp20000NamesAsStored(benchmark::State& state)
{
    QStringList asked;
    for (int i = 0; i < kNames; ++i)
        asked << nameOf(i);
    lookUps(state, asked, true);
}
BENCHMARK(BM_LookUp20000NamesAsStored)->Unit(benchmark::kMillisecond);

void BM_LookUp20000NamesNotThere(benchmark::State& state)
{
    QStringList asked;
    for (int i = 0; i < kNames; ++i)
        asked << QString::asprintf("G%05d.DAT", i);
    lookUps(state, asked, false);
}
BENCHMARK(BM_LookUp20000NamesNotThere)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
