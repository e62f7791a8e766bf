#pragma once
// The DNSSEC commands: signing a zone, its signing key descriptors and their states, key storage
// providers, key rollovers and the keymaster role. No delegate signs zones, so the replies carry
// the outputs as the command made them.

#include "commands/tyNetResponse.h"

#include <cstdint>

class tyDNSSECCommand : public tyNetResponse {
protected:
    // Every DNSSEC command reads the zone request and its own argument (inRead), logs the
    // request, has the work done, and logs the outcome. The work is a controller operation on the
    // zone request and the argument, whose output of type Result, handed back last, is the reply
    // (no Result: the reply is empty); or, for an answer of another shape, a call given the zone
    // request that writes the reply itself.
    template <typename Result, typename Read, typename Work>
    std::uint16_t runZoneCommand(qvNetReader& inReader, const char* inAsked, const char* inDone, Read inRead,
                                 Work inWork);
};

TY_NRES_COMMAND_OF(tyDNSSECCommand, SignZone, 0x402a, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, UnsignZone, 0x402b, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, ResignZone, 0x402c, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, CreateSigningKey, 0x402d, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, DeleteSigningKey, 0x402e, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, ModifySigningKey, 0x402f, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, GetSigningKeys, 0x4030, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, GetKeyStorageProviders, 0x4031, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, GetSigningKeyState, 0x4032, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, SetSigningKeyState, 0x4033, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, ValidateSigningParameters, 0x4034, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, RolloverSigningKey, 0x403f, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, PokeSigningKey, 0x4040, "tyNOT_");
TY_NRES_COMMAND_OF(tyDNSSECCommand, AssignKeymasterRole, 0x4042, "tyNOT_");
