// drives.ini as the machine writes and reads it: every folder name a file
// system allows comes back byte for byte, or is refused with a message;
// none is silently read as another folder.
#include "platform/machine/drivemap.h"

#include "tests/support/e2e.h"
#include "tests/support/errors.h"

#include "platform/base/errors.h"
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

namespace {

// Sends folder names through corv::drivesIniWithDrive and back through corv::readDrivesIni, then
// feeds the reader text written by hand. Names that corv::drivesIniNameProblem reports must also
// be turned down by Machine::canMapFolder, so the two checks are held to the same answer. The
// reader's result is indexed by drive, 0 for A and 2 for C. The last test goes through the Machine
// singleton down to the content of a real file.
TEST(DrivesIni, EveryFolderNameComesBackAsItWasWritten)
{
    const QStringList names = {
        "/home/josé/disk",   "/data/日本/ディスク", "/tmp/ lead",      "/tmp/trail ",  "/tmp/trail\t",
        "/tmp/a#b=c[d",      "/tmp/[Drives]",      "/tmp/\"quoted\"", "/tmp/end\"",   "/tmp/x=y",
        "/tmp/'single'",     "/tmp/  two  ",       "/tmp/\xc3\xa9",   "/tmp/🙂",      "/",
    };
    for (const QString& name : names) {
        ASSERT_TRUE(corv::drivesIniNameProblem(name).isEmpty()) << name.toStdString();
        // The text already maps C, so the write must add A and leave that line readable. The
        // second folder puts a separator after the name, where a trailing blank is easily lost.
        const QByteArray bytes = corv::drivesIniWithDrive("[Drives]\nc=/prefix/drive_c\n", 'A', {name, "/second"});
        const auto drives = corv::readDrivesIni(bytes);
        ASSERT_TRUE(drives[0].has_value()) << bytes.toStdString();
        EXPECT_EQ(*drives[0], QStringList({name, "/second"})) << bytes.toStdString();
        EXPECT_EQ(drives[2], QStringList{"/prefix/drive_c"}) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains(name.toUtf8())) << "written as UTF-8: " << bytes.toStdString();
    }
}

TEST(DrivesIni, NamesItCannotHoldAreRefusedWithAMessage)
{
    // A semicolon separates folders and a line end starts a new key: the second name would read
    // back as A on /tmp/a and C on /x. The NUL is joined on because a literal would end at it.
    const QString refused[] = {"/tmp/a;b", "/tmp/a\nc=/x", "/tmp/a\rb", QString("/tmp/a") + QChar(0) + "b",
                               QString("/tmp/") + QChar::ReplacementCharacter};
    for (const QString& name : refused) {
        EXPECT_FALSE(corv::drivesIniNameProblem(name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(corv::Machine::canMapFolder(name));
    }
}

struct ReadCase {
    const char* text;
    int drive;
    // nullopt means the drive has no line in the section; an empty list means its line is there
    // and names no folder, as with "a=".
    std::optional<QStringList> folders;
};

TEST(DrivesIni, IsReadByItsOwnRules)
{
    const ReadCase cases[] = {
        {"[Drives]\na=/x\n", 0, QStringList{"/x"}},
        {"[drives]\r\nA = /x ; /y \r\n", 0, QStringList{"/x", "/y"}},
        {"[Drives]\n; a=/comment\na=/x\n", 0, QStringList{"/x"}},
        {"[Other]\na=/x\n", 0, std::nullopt},
        {"[Drives]\na=/first\na=/second\n", 0, QStringList{"/first"}},
        {"[Drives]\na=\n", 0, QStringList{}},
        {"[Drives]\nd=\"/t \"\n", 3, QStringList{"/t "}},
        {"[Drives]\nab=/x\n", 0, std::nullopt},
        {"a=/x\n[Drives]\n", 0, std::nullopt},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(corv::readDrivesIni(c.text)[c.drive], c.folders) << c.text;
}

// The map is what the machine uses: a folder named with a trailing blank is
// that folder, not its trimmed sibling.
TEST(DrivesIni, AFolderWithATrailingBlankMapsThatFolder)
{
    corvtest::TempMachine machine;
    const QString trailing = machine.makeFolder("sp ", {{"which.txt", "with the blank"}});
    // The sibling holds a file of the same name, so a look-up that trims the blank finds the wrong
    // text instead of nothing.
    machine.makeFolder("sp", {{"which.txt", "the other one"}});
    corv::Machine& m = corv::Machine::instance();
    m.mapDrive('A', {trailing});
    EXPECT_EQ(m.driveFolders('A'), QStringList{trailing});
    const auto host = m.find("A:\\which.txt");
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(machine.readFile(*host), "with the blank");
}

} // namespace
