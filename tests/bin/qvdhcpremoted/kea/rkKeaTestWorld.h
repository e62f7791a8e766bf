#pragma once
// What the Kea delegate tests share: the code and text of a refused call, addresses from text,
// and the local server a delegate is made for.
#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvIPv6.h"
#include "settings/orvoFileRecord.h"

#include <nlohmann/json.hpp>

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

// A configuration file as read, with one global parameter of its document set and marked changed.
inline orvoFileRecord editedFile(const orvoFileRecord& inRead, const std::string& inKey, const nlohmann::json& inValue) {
    orvoFileRecord theFile = inRead;
    nlohmann::json theDocument = nlohmann::json::parse(theFile.value);
    theDocument.begin().value()[inKey] = inValue;
    theFile.value = theDocument.dump();
    theFile.itsFlag = true;
    return theFile;
}

inline rkServerInfo localKeaInfo(const std::string& inName, bool inManageIPv6 = false) {
    rkServerInfo theInfo;
    theInfo.itsName = inName;
    theInfo.itsLocal = true;
    theInfo.itsServerType = DHCPServerType::kea;
    theInfo.itsManageIPv6 = inManageIPv6;
    return theInfo;
}

}  // namespace rkkeatest
