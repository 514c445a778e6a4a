#pragma once
// How a value travels as one parameter of a Program Manager command: bare
// when it reads back unchanged that way, else in double quotes. Inside quotes
// every character but '"' is ordinary; a bare value ends at ',' or ')' and
// loses its outer blanks.

#include <QString>
#include <optional>

namespace corv {

// The parameter text for `value`, or nullopt when it can be sent neither
// bare nor quoted (a double quote together with a comma, a closing
// parenthesis, outer blanks or a leading quote).
std::optional<QString> ddeParameter(const QString& value);

} // namespace corv
