#pragma once
// The loopback stand-in of the central server (tests/support/central_standin.py) as a child
// process: the port from its first line, its events once it has ended.

#include "support/qvTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvtest {

class CentralStandin {
public:
    explicit CentralStandin(const std::string& inArguments) {
        const std::string theCommand = std::string(systemPython()) + " " QV_SOURCE_DIR
                                       "/tests/support/central_standin.py " + inArguments;
        itsPipe = ::popen(theCommand.c_str(), "r");
        if (!itsPipe) throw std::runtime_error("cannot start the stand-in");
        const std::string theFirst = readLine();
        itsPort = static_cast<std::uint16_t>(std::atoi(theFirst.c_str()));
        if (itsPort == 0) throw std::runtime_error("stand-in did not start: " + theFirst);
    }
    ~CentralStandin() { finish(); }
    CentralStandin(const CentralStandin&) = delete;
    CentralStandin& operator=(const CentralStandin&) = delete;

    std::uint16_t port() const { return itsPort; }
    // Reads the events until the stand-in ends (it ends by itself within its lifetime).
    const std::vector<std::string>& finish() {
        if (!itsPipe) return itsLines;
        for (std::string theLine = readLine(); !theLine.empty(); theLine = readLine()) itsLines.push_back(theLine);
        ::pclose(itsPipe);
        itsPipe = nullptr;
        return itsLines;
    }
    // The events that begin with the prefix.
    int count(const std::string& inPrefix) {
        finish();
        return static_cast<int>(std::count_if(itsLines.begin(), itsLines.end(), [&](const std::string& theLine) {
            return theLine.rfind(inPrefix, 0) == 0;
        }));
    }
    std::string all() {
        std::string theText;
        for (const std::string& theLine : finish()) theText += theLine + "\n";
        return theText;
    }

private:
    std::string readLine() {
        char theBuffer[4096];
        if (!std::fgets(theBuffer, sizeof theBuffer, itsPipe)) return std::string();
        std::string theLine(theBuffer);
        while (!theLine.empty() && (theLine.back() == '\n' || theLine.back() == '\r')) theLine.pop_back();
        return theLine.empty() ? " " : theLine;
    }

    FILE* itsPipe = nullptr;
    std::uint16_t itsPort = 0;
    std::vector<std::string> itsLines;
};

}  // namespace qvtest
