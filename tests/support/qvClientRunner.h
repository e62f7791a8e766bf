#pragma once
// Runs a scenario of the independent protocol client (tests/support/qv_client.py) against a port
// on loopback and returns the JSON object it prints.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qvtest {

// inArguments are appended to the command line as they are (quote them for the shell). A client
// that prints no JSON gives an object holding "exception" and the output. inWrapper, when given,
// is a command the client runs under (nsenter into a daemon's network namespace, say).
nlohmann::json runProtocolClient(const std::string& inScenario, std::uint16_t inPort,
                                 const std::string& inArguments = std::string(),
                                 const std::string& inWrapper = std::string());

// Single quotes for the shell around a text (JSON step lists, for example).
std::string shellQuote(const std::string& inText);

}  // namespace qvtest
