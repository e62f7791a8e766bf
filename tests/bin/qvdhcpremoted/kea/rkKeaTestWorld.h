#pragma once
// What the Kea delegate tests share: the code and text of a refused call, addresses from text,
// and the local server a delegate is made for.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvIPv6.h"

#include <functional>
#include <string>
#include <utility>

namespace rkkeatest {

// Code and text of what the call threw; -1 when nothing.
inline std::pair<int, std::string> outcome(const std::function<void()>& inCall) {
    try {
        inCall();
    } catch (const qvException& theError) {
        return {theError.getCode(), theError.errorMessage.rawText()};
    }
    return {-1, ""};
}

inline qvIPv6 address(const char* inText) { return qvIPv6(std::string(inText)); }

inline rkServerInfo localKeaInfo(const std::string& inName, bool inManageIPv6 = false) {
    rkServerInfo theInfo;
    theInfo.itsName = inName;
    theInfo.itsLocal = true;
    theInfo.itsServerType = DHCPServerType::kea;
    theInfo.itsManageIPv6 = inManageIPv6;
    return theInfo;
}

}  // namespace rkkeatest
