#pragma once
// Table tests: each case of a TestWithParam table named after its `name`.

#include <string>

namespace corvtest {

struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return std::string(info.param.name);
    }
};

} // namespace corvtest
