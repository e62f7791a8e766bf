#include "foundation/qvPlatform.h"

#include "foundation/qvException.h"
#include "foundation/qvStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/utsname.h>

namespace {

constexpr const char* kApplianceVersionFile = "/usr/local/brindlemark/version.dat";

}  // namespace

std::string getPlatformText() {
    std::string theLine;
    if (qvStream::readFirstLine(kApplianceVersionFile, theLine) && !theLine.empty()) {
        return "ZEPH " + theLine;
    }
    struct utsname theName {};
    if (uname(&theName) == 0) {
        return std::string(theName.sysname) + " " + theName.release + " (" + theName.machine + ")";
    }
    return "Unix";
}

bool isApplianceHost() {
    static const bool theAppliance = qvStream::fileExist(kApplianceVersionFile);
    return theAppliance;
}

void checkFreeDiskSpace(const std::string& inPath, std::uint64_t inMinimumBytes, bool inTolerateUnknown,
                        double inMinimumFraction) {
    qvStream::DiskSpace theSpace;
    if (!qvStream::getDiskSpace(inPath, theSpace)) {
        if (inTolerateUnknown) return;
        throw qvException(1549, "Error: Information on the device hosting the file \"$f\" could not be retrieved.",
                          'f', inPath);
    }
    if (theSpace.availableBytes < inMinimumBytes) {
        std::uint64_t theMegabytes = inMinimumBytes / 1048576;
        if (theMegabytes == 0) theMegabytes = 1;
        throw qvException(1548, "Error: The free space on the device \"$f\" is below the required limit of $n megabytes.",
                          'f', theSpace.directory, 'n', std::to_string(theMegabytes));
    }
    if (inMinimumFraction > 0.0001 && theSpace.totalBytes > 0 &&
        inMinimumFraction > static_cast<double>(theSpace.availableBytes) / static_cast<double>(theSpace.totalBytes)) {
        const auto thePercent = static_cast<std::int64_t>(inMinimumFraction * 100.0);
        throw qvException(1548, "Error: The device \"$f\" is below the required limit of $n% free space.", 'f',
                          theSpace.directory, 'n', std::to_string(thePercent));
    }
}

std::string sourceLocationText(const char* inFile, int inLine) {
    if (inFile == nullptr) return std::string();
    return qvStream::getFileName(inFile) + ":" + std::to_string(inLine);
}

int lastErrorNumber() { return errno; }

std::string errorNumberText(int inErrorNumber) {
    char theBuffer[256];
    // The GNU form returns the text, which need not be in the buffer.
    const char* theText = strerror_r(inErrorNumber, theBuffer, sizeof theBuffer);
    return theText != nullptr ? std::string(theText) : std::string();
}

qvVersionNumber::qvVersionNumber(const std::string& inText) {
    if (inText.empty()) return;
    unsigned theParts[4] = {0, 0, 0, 0};
    const int theCount = std::sscanf(inText.c_str(), "%u.%u.%u.%u", &theParts[0], &theParts[1], &theParts[2],
                                     &theParts[3]);
    major = theParts[0];
    minor = theParts[1];
    patch = theParts[2];
    build = theParts[3];
    if (theCount >= 1) invalid = false;
}

std::string qvVersionNumber::toString() const {
    if (invalid) return "Unknown version";
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." +
           std::to_string(build);
}
