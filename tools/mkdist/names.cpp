#include "tools/mkdist/names.h"

#include <QList>
#include <QStringList>
#include <algorithm>

namespace corv::mkdist {

namespace {

const QString kRefusedCharacters = "*?\"<>|+,;=[] ";

bool isReservedDevice(const QString& stored)
{
    // A device answers to its name with any extension: CON.TXT is CON.
    const QString base = stored.section('.', 0, 0).toUpper();
    static const QStringList devices = {"CON", "PRN", "AUX", "NUL"};
    if (devices.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith("COM") || base.startsWith("LPT")) && base[3] >= '1' && base[3] <= '9';
}

QString droppedByDos(const QString& name)
{
    qsizetype begin = 0, end = name.size();
    while (begin < end && name[begin] == ' ')
        ++begin;
    while (end > begin && (name[end - 1] == ' ' || name[end - 1] == '.'))
        --end;
    return name.mid(begin, end - begin);
}

} // namespace

DosName judgeDosName(const QString& name)
{
    DosName judged;
    judged.stored = droppedByDos(name);
    for (QChar c : name) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)) {
            judged.refused = QStringLiteral("holds the control character \\x%1").arg(int(c.unicode()), 2, 16, QChar('0'));
            return judged;
        }
    }
    for (QChar c : judged.stored) {
        if (kRefusedCharacters.contains(c)) {
            judged.refused = c == ' ' ? QStringLiteral("holds a blank, which DOS refuses inside a name")
                                      : QStringLiteral("holds '%1', which DOS refuses in names").arg(c);
            return judged;
        }
    }
    if (judged.stored.isEmpty() || judged.stored == ".") {
        judged.refused = "names nothing once DOS drops its blanks and full stops";
        return judged;
    }
    if (isReservedDevice(judged.stored)) {
        judged.refused = QStringLiteral("is the device %1, not a file").arg(judged.stored.section('.', 0, 0).toUpper());
        return judged;
    }
    const qsizetype dot = judged.stored.indexOf('.');
    const QString base = dot < 0 ? judged.stored : judged.stored.left(dot);
    const QString extension = dot < 0 ? QString() : judged.stored.mid(dot + 1);
    judged.shortName = !base.isEmpty() && base.size() <= 8 && extension.size() <= 3 && !extension.contains('.');
    return judged;
}

QString dirNameRefusal(const QString& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0 && name.size() - dot - 1 > 3)
        return "Directory's extension exceeded 3 characters";
    if ((dot < 0 ? name.size() : dot) > 8)
        return "Directory's name exceeded 8 characters";
    return {};
}

int editDistance(const QString& first, const QString& second)
{
    const QString a = first.toLower(), b = second.toLower();
    QList<QList<int>> d(a.size() + 1, QList<int>(b.size() + 1, 0));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

} // namespace corv::mkdist
