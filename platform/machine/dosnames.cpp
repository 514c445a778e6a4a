/*
 * Trims a name to the form DOS kept and tells which run-time error creating it would have raised;
 * the check counts on the trimming having run first, since a leftover outer blank is refused like
 * an inner one.
 */
#include "platform/machine/dosnames.h"

#include "platform/base/errors.h"

#include <QRegularExpression>

namespace corv {

QString dosName(const QString& name)
{
    qsizetype begin = 0, end = name.size();
    while (begin < end && name[begin] == ' ')
        ++begin;
    // Blanks and full stops go in any mix, so "a. ." becomes "a", while a name of full stops
    // alone, ".." included, comes out empty.
    while (end > begin && (name[end - 1] == ' ' || name[end - 1] == '.'))
        --end;
    return name.mid(begin, end - begin);
}

int dosNameRefusal(const QString& name, QString* why)
{
    auto refuse = [&](int number, const QString& reason) {
        if (why)
            *why = reason;
        return number;
    };
    if (name.isEmpty())
        return refuse(ErrPathNotFound, "an empty name");
    static const QString forbidden = QStringLiteral("*?\"<>|+,;=[] ");
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return refuse(ErrPathNotFound, "a control character in the name");
        if (forbidden.contains(c))
            return refuse(ErrPathNotFound, QString("the character '%1' in the name").arg(c));
    }
    static const QRegularExpression device("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$",
                                           QRegularExpression::CaseInsensitiveOption);
    if (device.match(name).hasMatch())
        return refuse(ErrPathFileAccess, "the name of the device " + name.section('.', 0, 0).toUpper());
    return 0;
}

} // namespace corv
