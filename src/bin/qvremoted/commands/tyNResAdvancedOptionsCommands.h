#pragma once
// Advanced options: parts of a server's configuration that travel as whole files, a list of them
// for the server and one for a zone named by its view and name texts.

#include "commands/tyNetResponse.h"

TY_NRES_COMMAND(GetAdvancedServerOptions, 0x4026, "tyNOT_");
TY_NRES_COMMAND(SetAdvancedServerOptions, 0x4027, "tyNOT_");
TY_NRES_COMMAND(GetAdvancedZoneOptions, 0x4028, "tyNOT_");
TY_NRES_COMMAND(SetAdvancedZoneOptions, 0x4029, "tyNOT_");
