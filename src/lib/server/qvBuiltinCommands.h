#pragma once
// The commands every daemon answers: Login, Connect, CrashDump, GetMetadata and TestConnection.

#include "net/qvNetObjectHandler.h"

// Adds each built-in command whose type the registry does not hold yet.
void registerBuiltinCommands(qvResponseFactory& ioFactory);
