#pragma once
// The run-time error number a call raises, or 0 when it raises none.

#include "platform/base/errors.h"

namespace corvtest {

template <class F> int errorOf(F&& call)
{
    try {
        call();
    } catch (const corv::RuntimeError& e) {
        return e.number();
    }
    return 0;
}

} // namespace corvtest
