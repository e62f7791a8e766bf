#include "server/qvBuiltinCommands.h"

#include "net/qvNResTestConnection.h"
#include "server/qvNResConnect.h"
#include "server/qvNResCrashDump.h"
#include "server/qvNResGetMetadata.h"
#include "server/qvNResLogin.h"

#include <array>
#include <utility>

void registerBuiltinCommands(qvResponseFactory& ioFactory) {
    static constexpr std::array<std::pair<std::uint16_t, qvResponseCreator>, 5> kBuiltins = {{
        {qvNResLogin::kType, &qvNResLogin::create},
        {qvNResConnect::kType, &qvNResConnect::create},
        {qvNResCrashDump::kType, &qvNResCrashDump::create},
        {qvNResGetMetadata::kType, &qvNResGetMetadata::create},
        {qvNResTestConnection::kType, &qvNResTestConnection::create},
    }};
    for (const auto& [theType, theCreator] : kBuiltins) ioFactory.emplace(theType, theCreator);
}
