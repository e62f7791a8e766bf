#pragma once
// What the daemons say about the host: the platform text, the appliance test, the free-space
// guard of every writer of large files, version numbers, source places and system errors.

#include <cstdint>
#include <string>

// "ZEPH <version>" on the appliance, otherwise "<system> <release> (<machine>)", or "Unix".
std::string getPlatformText();
// True when the appliance version file can be read; worked out once per process.
bool isApplianceHost();
// Returns when the file system holding inPath has inMinimumBytes available to unprivileged
// users and, with inMinimumFraction above 0.0001, that fraction of its size; throws 1548
// otherwise. Space that cannot be determined throws 1549 unless inTolerateUnknown is set.
void checkFreeDiskSpace(const std::string& inPath, std::uint64_t inMinimumBytes, bool inTolerateUnknown,
                        double inMinimumFraction = 0.0);
// "thread.cpp:255" for "/src/threads/thread.cpp" and 255; empty for a null path.
std::string sourceLocationText(const char* inFile, int inLine);
int lastErrorNumber();
std::string errorNumberText(int inErrorNumber);

// Four version parts read from dotted text ("9.18.24-1" is 9.18.24.0).
class qvVersionNumber {
public:
    explicit qvVersionNumber(const std::string& inText = std::string());
    // "Unknown version" when invalid, otherwise always four parts.
    std::string toString() const;

    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::uint32_t build = 0;
    bool invalid = true;
};
