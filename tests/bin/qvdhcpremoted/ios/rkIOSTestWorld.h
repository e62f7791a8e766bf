#pragma once
// What the router delegate tests share: the qvException a call must throw.

#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <functional>

namespace rkiostest {

// What the call threw; a test failure and a placeholder when it threw nothing.
inline qvException expectQv(const std::function<void()>& inCall) {
    try {
        inCall();
    } catch (const qvException& theError) {
        return theError;
    }
    ADD_FAILURE() << "no qvException";
    return qvException(0, "none");
}

}  // namespace rkiostest
