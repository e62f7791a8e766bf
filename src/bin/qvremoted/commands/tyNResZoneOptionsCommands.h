#pragma once
// The zone options commands: a zone's options as a property list, and the server's own
// adjustment of a zone's transfer settings. The zone is named by its view and name texts.

#include "commands/tyNetResponse.h"

TY_NRES_COMMAND(GetZoneOptions, 0x4021, "tyNOT_");
TY_NRES_COMMAND(SetZoneOptions, 0x4022, "tyNOT_");
TY_NRES_COMMAND(AdjustZoneTransfer, 0x4023, "tyNOT_");
