#pragma once
// Runs qvdhcpremoted for a test and drives it with sessions of tests/support/dhcp_forms.py steps.

#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// The daemon's command line for a test's own directory: in the foreground on IPv4 port inPort,
// logging everything, its data folder and ISC files under inDir.
std::vector<std::string> dhcpDaemonArguments(std::uint16_t inPort, const TempDir& inDir);

// The line the daemon logs once it listens on inPort.
std::string dhcpListeningLine(std::uint16_t inPort);

// One step of a session: a command and its arguments.
nlohmann::json step(const std::string& inCommand, const nlohmann::json& inArgs = nlohmann::json::object());

// Writes inSteps to inStepsFile, runs one session of them against inPort and returns the steps'
// replies, failing the test unless every step answered. inPrefix goes before the client (nsenter
// into the daemon's network, for one), inArguments after it (" --no-login").
nlohmann::json dhcpSessionReplies(std::uint16_t inPort, const nlohmann::json& inSteps, const std::string& inStepsFile,
                                  const std::string& inPrefix = std::string(),
                                  const std::string& inArguments = std::string());

}  // namespace qvtest
