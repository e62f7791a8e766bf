// Path text: joining, splitting and mapping paths between a changed-root tree and the real
// file system. Nothing here touches the file system.
#include "foundation/qvStream.h"

#include "foundation/qvStringCompare.h"

#include <mutex>

namespace {

struct ProgramPath {
    std::mutex itsMutex;
    std::string itsPath;
    std::string itsDirectory;
    std::string itsName;
};

ProgramPath& programPath() {
    static ProgramPath thePath;
    return thePath;
}

}  // namespace

namespace qvStream {

bool isSlash(char inChar) { return inChar == '/'; }

bool fileNameQualified(const std::string& inPath) { return !inPath.empty() && inPath[0] == '/'; }

bool isValidFileNameChar(char inChar) {
    if ((inChar >= 'a' && inChar <= 'z') || (inChar >= 'A' && inChar <= 'Z') || (inChar >= '0' && inChar <= '9')) {
        return true;
    }
    switch (inChar) {
    case ' ': case '-': case '.': case '$': case '(': case ')': case '_': return true;
    default: return false;
    }
}

bool isValidFileName(const std::string& inName) {
    if (inName.empty()) return false;
    for (char c : inName) {
        if (!isValidFileNameChar(c)) return false;
    }
    return true;
}

void makeValidFileName(std::string& ioName) {
    for (char& c : ioName) {
        if (!isValidFileNameChar(c)) c = '$';
    }
}

std::string removeTrailingSlash(const std::string& inPath) {
    if (!inPath.empty() && inPath.back() == '/') return inPath.substr(0, inPath.size() - 1);
    return inPath;
}

std::string joinPath(const std::string& inDirectory, const std::string& inName) {
    if (inDirectory.empty()) return inName;
    if (inName.empty()) return inDirectory;
    const bool theNameSlash = inName[0] == '/';
    if (inDirectory.back() != '/') {
        return theNameSlash ? inDirectory + inName : inDirectory + '/' + inName;
    }
    return theNameSlash ? inDirectory + inName.substr(1) : inDirectory + inName;
}

std::string addRootDirectory(const std::string& inRoot, const std::string& inPath) {
    if (inRoot.empty() || inPath.empty() || inPath[0] != '/') return inPath;
    return joinPath(inRoot, inPath);
}

std::string removeRootDirectory(const std::string& inRoot, const std::string& inPath) {
    if (inRoot.empty() || !qvStringUtils::startsWith(inPath, inRoot, false)) return inPath;
    const std::size_t theLength = inRoot.back() == '/' ? inRoot.size() - 1 : inRoot.size();
    // Only a whole directory name is a root: /chroot is no root of /chrooted/x.
    if (theLength < inPath.size() && inPath[theLength] != '/') return inPath;
    return inPath.substr(theLength);
}

void splitPath(const std::string& inPath, std::string& outDirectory, std::string& outFile) {
    outDirectory.clear();
    outFile.clear();
    if (inPath.empty()) return;
    // Search from the second-to-last character down to the second.
    for (std::size_t i = inPath.size() - 1; i-- > 1;) {
        if (inPath[i] == '/') {
            outDirectory = inPath.substr(0, i + 1);
            outFile = inPath.substr(i + 1);
            return;
        }
    }
    outFile = inPath;
}

void splitDirectoryPath(const std::string& inPath, std::string& outParent, std::string& outName) {
    splitPath(removeTrailingSlash(inPath), outParent, outName);
}

std::string getDirectory(const std::string& inPath) {
    std::string theDirectory, theFile;
    splitPath(inPath, theDirectory, theFile);
    return theDirectory;
}

std::string getFileName(const std::string& inPath) {
    std::string theDirectory, theFile;
    splitPath(inPath, theDirectory, theFile);
    return theFile;
}

void splitExtension(const std::string& inName, std::string& outBase, std::string& outExtension) {
    const std::size_t theDot = inName.rfind('.');
    if (theDot == std::string::npos) {
        outBase = inName;
        outExtension.clear();
        return;
    }
    outBase = inName.substr(0, theDot);
    outExtension = inName.substr(theDot + 1);
}

std::string getExtension(const std::string& inName) {
    std::string theBase, theExtension;
    splitExtension(inName, theBase, theExtension);
    return theExtension;
}

void setProgramPath(const std::string& inPath) {
    ProgramPath& thePath = programPath();
    std::lock_guard<std::mutex> theLock(thePath.itsMutex);
    thePath.itsPath = inPath;
    splitPath(inPath, thePath.itsDirectory, thePath.itsName);
}

std::string getProgramPath() {
    ProgramPath& thePath = programPath();
    std::lock_guard<std::mutex> theLock(thePath.itsMutex);
    return thePath.itsPath;
}

std::string getProgramDirectory() {
    ProgramPath& thePath = programPath();
    std::lock_guard<std::mutex> theLock(thePath.itsMutex);
    return thePath.itsDirectory;
}

std::string getProgramName() {
    ProgramPath& thePath = programPath();
    std::lock_guard<std::mutex> theLock(thePath.itsMutex);
    return thePath.itsName;
}

}  // namespace qvStream
