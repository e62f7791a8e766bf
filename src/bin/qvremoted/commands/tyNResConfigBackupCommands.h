#pragma once
// Configuration backups: the server's configuration as one file record, and such a record
// unpacked over the configuration again, which a BIND 9 server then reads at once.

#include "commands/tyNetResponse.h"

TY_NRES_COMMAND(ConfigBackup, 0x34, "qvNOT_");
TY_NRES_COMMAND(ConfigRestore, 0x35, "qvNOT_");
