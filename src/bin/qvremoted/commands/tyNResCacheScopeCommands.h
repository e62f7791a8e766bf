#pragma once
// Commands that reach into the running DNS service: its cache, its query logging, and the DNS
// scopes of the server and of its zones.

#include "commands/tyNetResponse.h"

TY_NRES_COMMAND(GetDNSRecordsInCache, 0x4035, "tyNOT_");
TY_NRES_COMMAND(FlushEntryFromCache, 0x4036, "tyNOT_");
TY_NRES_COMMAND(EnableQueryLogging, 0x4039, "tyNOT_");
TY_NRES_COMMAND(GetDNSScopes, 0x4044, "tyNOT_");
TY_NRES_COMMAND(AddDNSScope, 0x4045, "tyNOT_");
TY_NRES_COMMAND(RemoveDNSScope, 0x4046, "tyNOT_");
