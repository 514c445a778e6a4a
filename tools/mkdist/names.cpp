/*
 * Judges single file and folder name parts by the 8.3 rules and measures how far two names lie
 * apart. judgeDosName normalises first and tests the stored form, except for its control character
 * scan, while dirNameRefusal measures the text just as given. The functions share no state and
 * need no order of calls.
 */
#include "tools/mkdist/names.h"

#include "platform/base/log.h"
#include "platform/machine/dosnames.h"

#include <QList>
#include <QStringList>
#include <algorithm>

namespace corv::mkdist {

DosName judgeDosName(const QString& name)
{
    DosName judged;
    judged.stored = dosName(name);
    // The five bytes Windows-1252 leaves undefined read as C1 controls,
    // which the setup program refuses in an entry before the machine sees it.
    for (QChar c : name)
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9f)
            return {"holds the control character " + Log::visible(QString(c)), judged.stored, false};
    QString why;
    if (dosNameRefusal(judged.stored, &why) != 0) {
        judged.refused = "is refused by DOS: " + why;
        return judged;
    }
    const qsizetype dot = judged.stored.indexOf('.');
    const QString base = dot < 0 ? judged.stored : judged.stored.left(dot);
    const QString extension = dot < 0 ? QString() : judged.stored.mid(dot + 1);
    // README.TXT gives 6 and 3 characters and fits. A.B.C is cut at its first full stop, so its
    // extension B.C fails for holding another one, though it is only three long.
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
    // d[i][j] is the distance between the first i characters of a and the first j of b. For "flie"
    // and "file", the swap step takes d[1][1] = 0 to d[3][3] = 1.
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
