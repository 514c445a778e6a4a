// The list box's own widget against the QListWidget it stands in for: the
// same lines must give the same pixels, however many lines there are, when
// they are wider than the list, and after scrolling.
#include "tests/support/cases.h"
#include "platform/windows/form.h"
#include "platform/windows/linelist.h"

#include <QCoreApplication>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

using corvtest::PrintTo; // the cases of its tables by name

struct ListCase {
    const char* name;
    QStringList lines;
    int scrolledLines;
};

// Where two grabs differ: "" when alike, else the first differing pixel.
std::string firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

QStringList numberedPaths(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString("c:\\windows\\corvane\\file%1.dat").arg(i);
    return lines;
}

class LineListLook : public ::testing::TestWithParam<ListCase> {
protected:
    static void SetUpTestSuite() { corv::initWindowsLayer(); }
};

TEST_P(LineListLook, LooksLikeAListViewOfLinesOfOneHeight)
{
    const ListCase& c = GetParam();
    QListWidget reference;
    reference.setUniformItemSizes(true);
    reference.setFocusPolicy(Qt::NoFocus);
    corv::LineList list;
    list.setFocusPolicy(Qt::NoFocus);
    for (const QString& line : c.lines) {
        reference.addItem(line);
        list.addLine(line);
    }
    ASSERT_EQ(list.count(), c.lines.size());
    if (!c.lines.isEmpty()) {
        EXPECT_EQ(list.line(c.lines.size() - 1), c.lines.back());
    }

    reference.setGeometry(0, 0, 206, 67);
    list.setGeometry(0, 0, 206, 67);
    reference.show();
    list.show();
    QCoreApplication::processEvents(); // both lay out their lines after a batch
    reference.verticalScrollBar()->setValue(c.scrolledLines);
    list.verticalScrollBar()->setValue(c.scrolledLines);
    EXPECT_EQ(list.verticalScrollBar()->maximum(), reference.verticalScrollBar()->maximum());
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), reference.horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QImage expected = reference.grab().toImage();
    const QImage actual = list.grab().toImage();
    EXPECT_EQ(firstDifference(expected, actual), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineListLook,
    ::testing::Values(ListCase{"empty", {}, 0}, ListCase{"one", {"c:\\windows\\system\\ctl3d.dll"}, 0},
                      ListCase{"full", numberedPaths(4), 0}, ListCase{"many", numberedPaths(300), 0},
                      ListCase{"scrolled", numberedPaths(300), 120},
                      ListCase{"wide", {"c:\\a\\very\\long\\destination\\directory\\with\\a\\long\\file\\name.txt",
                                        "c:\\short", "c:\\another\\rather\\long\\line\\which\\goes\\past\\the\\end"},
                               0}),
    corvtest::CaseName());

// Every line stays to be scrolled back to, as it was added, whatever its
// characters; an index outside the list reads as an empty line.
TEST(LineListLines, EveryLineReadsBackAsAdded)
{
    corv::initWindowsLayer();
    const QStringList lines = {"c:\\corvane\\calendar.exe", "", QString::fromUtf8("c:\\caf\xc3\xa9\\r\xc3\xa9sum\xc3\xa9.txt"),
                               QString::fromUtf8("c:\\\xe6\x97\xa5\xe6\x9c\xac"), "c:\\last"};
    corv::LineList list;
    for (int round = 0; round < 2000; ++round)
        for (const QString& line : lines)
            list.addLine(line);
    ASSERT_EQ(list.count(), 2000 * lines.size());
    for (qsizetype i = 0; i < list.count(); ++i)
        ASSERT_EQ(list.line(i), lines[i % lines.size()]) << i;
    EXPECT_EQ(list.line(-1), "");
    EXPECT_EQ(list.line(list.count()), "");
}

} // namespace
