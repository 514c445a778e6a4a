// The installation record on its own: the journal's lines (one write each, a
// torn last line left out when read back), what a journal reads back as, and
// the kept copy of a replaced file (a hard link, a copy on another file
// system, nothing at all on a full one).
#include "tests/support/files.h"
#include "tests/support/smallfs.h"

#include "record/record.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using corv::Installation;

// Tests the record from three sides: lines written by a Journal and read back, handwritten
// journals turned into an Installation, and old files put aside by a RecordWriter. A journal is a
// file with one JSON object on each line, and the reader rebuilds the state by going through them
// in order. An intent line comes before an act and a done line after it, so an intent left without
// its done shows where a run was cut short. The kept copies are compared with their originals by
// inode, mode and bytes.
QString journalOf(const QTemporaryDir& dir) { return dir.path() + "/journal.jsonl"; }

TEST(Journal, EachLineIsOneWholeLineAndATornLastLineIsLeftOut)
{
    QTemporaryDir dir;
    {
        corv::Journal journal;
        ASSERT_TRUE(journal.open(journalOf(dir)).ok());
        // The path holds a backslash, quotes and a line feed. JSON escapes the line feed, so two
        // appended objects make exactly two line feed bytes in the file.
        EXPECT_TRUE(journal.append({{"op", "begin"}, {"path", "c:\\a \"b\"\n"}}));
        EXPECT_TRUE(journal.append({{"op", "end"}}));
        EXPECT_TRUE(journal.sync());
    }
    const QByteArray bytes = corvtest::readFile(journalOf(dir));
    EXPECT_EQ(bytes.count('\n'), 2) << bytes.toStdString();
    EXPECT_TRUE(bytes.endsWith("\n"));

    // A kill in the middle of a write leaves part of a line; a line that is
    // no object (a damaged disk) is counted, not read.
    QFile file(journalOf(dir));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("[1,2]\n{\"op\":\"done\",\"pa");
    file.close();
    const corv::JournalContents contents = corv::readJournal(journalOf(dir));
    ASSERT_EQ(contents.lines.size(), 2);
    EXPECT_EQ(contents.lines[0]["path"].toString(), "c:\\a \"b\"\n");
    EXPECT_EQ(contents.lines[1]["op"].toString(), "end");
    // The two bad pieces are told apart by their ends. "[1,2]" has its line feed and is counted as
    // unreadable; the cut object has none, so it sets tornTail and is not counted.
    EXPECT_TRUE(contents.tornTail);
    EXPECT_EQ(contents.unreadable, 1);

    // A journal that does not exist reads as one without lines.
    EXPECT_TRUE(corv::readJournal(dir.path() + "/none.jsonl").lines.isEmpty());
}

// The folder is deleted on return, so the result must hold all it needs. No kept files are made
// here: names such as "kept/1" come back purely as text from the journal.
Installation readBack(const QByteArray& journal)
{
    QTemporaryDir dir;
    corvtest::writeFile(journalOf(dir), journal);
    return corv::readInstallation(dir.path());
}

TEST(RecordReader, FilesReadBackAsTheJournalLeftThem)
{
    const Installation in = readBack(
        R"({"op":"begin","date":"2026-01-02T03:04:05Z","sources":["/d1"],"script_sha256":"ab","group":"G","group_before":null}
{"op":"destination","path":"c:\\app"}
{"op":"intent","act":"mkdir","path":"c:\\app"}
{"op":"done","act":"mkdir","path":"c:\\app"}
{"op":"intent","act":"create","path":"c:\\app\\new.exe"}
{"op":"done","act":"write","path":"c:\\app\\new.exe","size":3,"sha256":"s1","replaced":false}
{"op":"intent","act":"replace","path":"c:\\app\\old.dll","kept":"kept/1","mode":420}
{"op":"done","act":"write","path":"c:\\app\\old.dll","size":4,"sha256":"s2","replaced":true}
{"op":"intent","act":"create","path":"c:\\app\\failed.txt"}
{"op":"abandoned","path":"c:\\app\\failed.txt"}
{"op":"keep","path":"c:\\app\\mine.ini"}
{"op":"intent","act":"replace","path":"c:\\app\\OLD.DLL","kept":"kept/2","mode":384}
{"op":"intent","act":"create","path":"c:\\app\\half.dat"}
)");
    EXPECT_EQ(in.date, "2026-01-02T03:04:05Z");
    EXPECT_EQ(in.destination, "c:\\app");
    EXPECT_EQ(in.directories, QStringList{"c:\\app"});
    // A group_before of null means that the group was looked for and did not exist, which is
    // different from not knowing. Hence the flag is set while the value stays empty.
    EXPECT_TRUE(in.groupBeforeKnown);
    EXPECT_FALSE(in.groupBefore.has_value());
    EXPECT_FALSE(in.ended) << "no end line: the run was cut short";
    EXPECT_EQ(in.outcome(), "did not complete (interrupted)");

    const struct {
        const char* path;
        bool done, replaced, abandoned, leftAlone;
        const char* kept;
    } cases[] = {
        {"c:\\app\\new.exe", true, false, false, false, ""},
        // Written twice: the old bytes are those from before the first write.
        {"c:\\app\\old.dll", false, true, false, false, "kept/1"},
        {"c:\\app\\failed.txt", false, false, true, false, ""},
        {"c:\\app\\mine.ini", false, false, false, true, ""},
        {"c:\\app\\half.dat", false, false, false, false, ""},
    };
    // The journal spells six file paths, but old.dll and OLD.DLL are one file, so five entries
    // remain.
    ASSERT_EQ(in.files.size(), qsizetype(std::size(cases)));
    for (const auto& c : cases) {
        const corv::RecordedFile* f = in.file(c.path);
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_EQ(f->done, c.done) << c.path;
        EXPECT_EQ(f->replaced, c.replaced) << c.path;
        EXPECT_EQ(f->abandoned, c.abandoned) << c.path;
        EXPECT_EQ(f->leftAlone, c.leftAlone) << c.path;
        EXPECT_EQ(f->kept, c.kept) << c.path;
    }
    // 420 is 0644 in octal, from the first replacement. The second intent carries 384, or 0600,
    // which describes the file that this run had already written, so it must not take the place of
    // the first.
    EXPECT_EQ(in.file("c:\\app\\old.dll")->mode, 420);
    // Only new.exe counts. old.dll was written once, but its second intent has no done line and so
    // sets it back to unfinished, and half.dat never got past its intent.
    EXPECT_EQ(in.filesWritten(), 1);
}

TEST(RecordReader, TheGroupAndTheOutcomeReadBackAsTheJournalLeftThem)
{
    const struct {
        const char* tail;
        bool deleted, created, afterKnown, ended;
        // Empty when the end line has a null status, as for a killed program. Zero is a real
        // status, and then the outcome shows it in brackets; without one, the name from the end
        // line stands there.
        std::optional<int> status;
        const char* outcome;
    } cases[] = {
        {R"({"op":"end","status":0,"name":"completed"})", false, false, false, true, 0, "completed (0)"},
        {R"({"op":"intent","act":"delete-group","group":"G"}
{"op":"group_after","group":"G","items":null}
{"op":"end","status":null,"name":"the setup program was killed"})",
         true, false, true, true, std::nullopt, "did not complete (the setup program was killed)"},
        {R"({"op":"intent","act":"delete-group","group":"G"}
{"op":"intent","act":"create-group","group":"G"}
{"op":"group_after","group":"G","items":[{"command_line":"c:\\a.exe","name":"A","icon_path":"","icon_index":1}]}
{"op":"end","status":5,"name":"completed with errors"})",
         true, true, true, true, 5, "completed with errors (5)"},
    };
    for (const auto& c : cases) {
        // Each tail follows the same begin line, so the cases differ only in what happened after
        // the group was first looked at.
        const Installation in = readBack(
            QByteArray(R"({"op":"begin","group":"G","group_before":[{"command_line":"c:\\o.exe","name":"O"}]})") +
            "\n" + c.tail + "\n");
        EXPECT_EQ(in.groupDeleted, c.deleted) << c.tail;
        EXPECT_EQ(in.groupCreated, c.created) << c.tail;
        EXPECT_EQ(in.groupAfterKnown, c.afterKnown) << c.tail;
        EXPECT_EQ(in.ended, c.ended) << c.tail;
        EXPECT_EQ(in.status, c.status) << c.tail;
        EXPECT_EQ(in.outcome(), c.outcome) << c.tail;
        ASSERT_TRUE(in.groupBefore.has_value());
        // The begin line gives no icon for the item, so the path reads back as empty and the index
        // as 0.
        EXPECT_EQ(*in.groupBefore, (QList<corv::GroupItem>{{"c:\\o.exe", "O", "", 0}}));
    }
    // The third tail is read without a begin line, and the items in its group_after line are still
    // found.
    const Installation made = readBack(QByteArray(cases[2].tail) + "\n");
    ASSERT_TRUE(made.groupAfter.has_value());
    EXPECT_EQ(*made.groupAfter, (QList<corv::GroupItem>{{"c:\\a.exe", "A", "", 1}}));
}

// Either kept holds a full path or error holds the reason, never both. After a failure the mode is
// 0.
struct KeptCopy {
    QString kept;
    QString error;
    int mode = 0;
};

KeptCopy keep(const QString& recordRoot, const QString& file)
{
    QDir().mkpath(recordRoot);
    // Each call makes a new record, so a second call on the same root writes to a folder with the
    // next number. The writer is gone on return, and the kept file has to outlast it.
    corv::RecordWriter writer;
    const corv::Result<> created = writer.create(recordRoot);
    // An ASSERT would not compile here, as it can only be used in functions that return void.
    EXPECT_TRUE(created) << created.error().toStdString();
    const corv::Result<corv::RecordWriter::Kept> kept = writer.keepOldFile(file);
    if (!kept)
        return {{}, kept.error(), 0};
    return {writer.folder() + '/' + kept->name, {}, kept->mode};
}

struct stat statOf(const QString& path)
{
    // Zeroed first, so a path that cannot be examined gives inode 0 and mode 0.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Equal numbers prove one file under two names only within a single file system.
ino_t inodeOf(const QString& path) { return statOf(path).st_ino; }

TEST(KeptCopy, IsAHardLinkOnTheSameFileSystemWithTheOldMode)
{
    QTemporaryDir dir;
    const QString old = dir.path() + "/old.dll";
    corvtest::writeFile(old, "old bytes");
    ::chmod(QFile::encodeName(old).constData(), 0640);
    const KeptCopy copy = keep(dir.path() + "/prefix", old);
    ASSERT_TRUE(copy.error.isEmpty()) << copy.error.toStdString();
    // The record root lies in the same temporary folder as the file, so a hard link is possible,
    // and the shared inode shows that no bytes were copied.
    EXPECT_EQ(inodeOf(copy.kept), inodeOf(old));
    EXPECT_EQ(copy.mode, 0640);
}

TEST(KeptCopy, IsACopyOnAnotherFileSystemAndNothingWhenThatIsFull)
{
    corvtest::SmallFileSystem small(256 * 1024);
    if (!small.mounted())
        GTEST_SKIP() << small.reason().toStdString();
    QTemporaryDir dir;
    const QString old = dir.path() + "/old.dll";
    corvtest::writeFile(old, QByteArray(100 * 1024, 'x'));
    ::chmod(QFile::encodeName(old).constData(), 0600);

    const KeptCopy copy = keep(small.path() + "/prefix", old);
    ASSERT_TRUE(copy.error.isEmpty()) << copy.error.toStdString();
    EXPECT_NE(inodeOf(copy.kept), inodeOf(old));
    EXPECT_EQ(corvtest::readFile(copy.kept), corvtest::readFile(old));
    // A copy does not inherit the mode as a link does, so it must be set. The mask removes the
    // file type bits.
    EXPECT_EQ(statOf(copy.kept).st_mode & 07777, 0600u);

    // The second copy does not fit: nothing is kept, and the reason says so.
    corvtest::writeFile(small.path() + "/filler", QByteArray(qsizetype(small.freeBytes()) - 20 * 1024, 'f'));
    // The filler left about 20 KiB, too little for the 100 KiB file. Without it a second copy
    // might still fit into the 256 KiB.
    const KeptCopy full = keep(small.path() + "/prefix", old);
    EXPECT_TRUE(full.kept.isEmpty());
    EXPECT_TRUE(full.error.contains("No space left on device")) << full.error.toStdString();
    // This was the second record on this root, hence the 2. The folder must be empty, so the part
    // written before space ran out may not stay behind.
    EXPECT_TRUE(QDir(small.path() + "/prefix/installations/2/kept").entryList(QDir::Files).isEmpty());
}

} // namespace
