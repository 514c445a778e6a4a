#pragma once
// Table tests: each case of a TestWithParam table named after its `name`,
// and printed by it.

#include <ostream>
#include <string>

namespace corvtest {

struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return std::string(info.param.name);
    }
};

// Prints a case of a table by its name, so that a failure says which case
// it was, not "56-byte object". A test file brings it in where its case
// structs are: `using corvtest::PrintTo;`.
template <class Case>
    requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace corvtest
