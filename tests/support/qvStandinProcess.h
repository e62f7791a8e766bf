#pragma once
// What the Python stand-ins with a control port share: a scratch directory for their settings,
// launching the script and reading the ports it prints, and a plain-HTTP control request.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// A fresh directory under the build tree's test-tmp, named inPrefix-XXXXXX.
std::string makeStandinDirectory(const std::string& inPrefix);

// Runs tests/support/inScript with inArguments under the system Python, its stdout on a pipe;
// returns the child's pid and puts the first line it prints (its ports) in outLine. The child
// dies with the test process.
int launchStandin(const std::string& inScript, const std::vector<std::string>& inArguments, std::string& outLine);

// Kills and reaps inPid (if started) and removes inDirectory.
void stopStandin(int inPid, const std::string& inDirectory);

// GET (null body) or POST inBody to inPath on the loopback port inPort; inName words the errors.
nlohmann::json controlStandin(std::uint16_t inPort, const std::string& inPath, const nlohmann::json& inBody,
                              const std::string& inName);

}  // namespace qvtest
