/*
 * Tries the bare form first and quotes only a value that fails it.
 */
#include "platform/dde/ddeparameter.h"

namespace corv {

namespace {

bool isBlank(QChar c) { return c == ' ' || c == '\t'; }

bool readsBackBare(const QString& value)
{
    // front() and back() below need a non-empty string.
    if (value.isEmpty())
        return true;
    if (value.contains(',') || value.contains(')') || value.front() == '"')
        return false;
    return !isBlank(value.front()) && !isBlank(value.back());
}

} // namespace

std::optional<QString> ddeParameter(const QString& value)
{
    if (readsBackBare(value))
        return value;
    // a"b has already returned bare; a"b,c ends here.
    if (value.contains('"'))
        return std::nullopt;
    return '"' + value + '"';
}

} // namespace corv
