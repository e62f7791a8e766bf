#pragma once
// Starting, stopping and querying a system service through its control program (an init script
// or a service tool), run as a child process with a time limit of 30000 ms and the calling
// thread's stop event.

#include <string>

enum class serviceStatus : int { unknown = 0, running = 1, stopped = 2, exited = 3, fatal = 4 };

// Runs "<program> status [service]" and reads the state from its words; unknown for an empty
// program. qvException 262 when the run fails (an LSB status code 0-4 is not a failure).
serviceStatus getServiceStatus(const std::string& inProgram, const std::string& inService);

// Runs "<program> start [service]" for running, "<program> stop [service]" otherwise.
// qvException 12289 for an empty program, 262 when the run fails.
void setServiceStatus(const std::string& inProgram, const std::string& inService, serviceStatus inStatus);
