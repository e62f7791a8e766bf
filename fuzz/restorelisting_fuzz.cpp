// The check of a configuration archive before ConfigRestore unpacks it: the first byte chooses
// the configuration directory's name ("bind" or "etc"), the rest is the listing of the archive as
// tar prints it. An archive that passes is unpacked as root, so what passes is unpacked here in a
// model, member by member as tar does, intermediate links followed: no member may land outside
// the directory, and no link may lead out of it.

#include "qvFuzzFiles.h"

#include "tyConfigArchive.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;
// The kernel's bound on links followed in one lookup; past it the lookup fails (which is safe).
constexpr int kMaxLinks = 40;

std::vector<std::string> partsOf(const std::string& inPath) {
    std::vector<std::string> theParts;
    std::string thePart;
    for (const char c : inPath + "/") {
        if (c != '/') {
            thePart += c;
            continue;
        }
        if (!thePart.empty()) theParts.push_back(thePart);
        thePart.clear();
    }
    return theParts;
}

std::string pathOf(const std::vector<std::string>& inParts) {
    std::string thePath;
    for (const std::string& thePart : inParts) thePath += "/" + thePart;
    return thePath;
}

// The unpacked tree below the directory that tar unpacks into (the parent of the configuration
// directory): the links made so far, by path.
class Model {
public:
    explicit Model(std::string inDirectory) : itsDirectory(std::move(inDirectory)) {}

    // Where the path leads from the unpack directory, links followed (the last component too when
    // inFollowLast); false when it leaves the configuration directory. Too many links is a failed
    // lookup, which writes nothing: true, with outFailed set.
    bool resolve(const std::string& inPath, bool inFollowLast, std::vector<std::string>& outAt, bool& outFailed) {
        outAt.clear();
        outFailed = false;
        int theLinks = 0;
        return walk(partsOf(inPath), inPath.rfind('/', 0) == 0, inFollowLast, outAt, theLinks, outFailed);
    }

    void addLink(const std::vector<std::string>& inAt, const std::string& inTarget) { itsLinks[pathOf(inAt)] = inTarget; }
    void remove(const std::vector<std::string>& inAt) { itsLinks.erase(pathOf(inAt)); }
    const std::map<std::string, std::string>& links() const { return itsLinks; }

private:
    bool inside(const std::vector<std::string>& inAt) const { return !inAt.empty() && inAt.front() == itsDirectory; }

    bool walk(const std::vector<std::string>& inParts, bool inAbsolute, bool inFollowLast, std::vector<std::string>& ioAt,
              int& ioLinks, bool& outFailed) {
        if (inAbsolute) return false;
        for (std::size_t i = 0; i < inParts.size(); ++i) {
            const std::string& thePart = inParts[i];
            if (thePart == ".") continue;
            if (thePart == "..") {
                if (ioAt.size() <= 1) return false;
                ioAt.pop_back();
                continue;
            }
            ioAt.push_back(thePart);
            if (!inside(ioAt)) return false;
            const auto theLink = itsLinks.find(pathOf(ioAt));
            if (theLink == itsLinks.end() || (i + 1 == inParts.size() && !inFollowLast)) continue;
            if (++ioLinks > kMaxLinks) {
                outFailed = true;
                return true;
            }
            ioAt.pop_back();
            if (!walk(partsOf(theLink->second), theLink->second.rfind('/', 0) == 0, true, ioAt, ioLinks, outFailed))
                return false;
            if (outFailed) return true;
        }
        return true;
    }

    std::string itsDirectory;
    std::map<std::string, std::string> itsLinks;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    if (inSize == 0 || inSize > kMaxInput) return 0;
    const std::string theDirectory = inData[0] & 0x01 ? "etc" : "bind";
    const std::string theListing(reinterpret_cast<const char*>(inData) + 1, inSize - 1);
    std::vector<tyArchiveMember> theMembers;
    if (!parseArchiveListing(theListing, theMembers)) return 0;
    if (findUnsafeMember(theMembers, theDirectory)) return 0;

    Model theModel(theDirectory);
    std::vector<std::string> theAt;
    bool theFailed = false;
    for (const tyArchiveMember& theMember : theMembers) {
        // tar writes each member at its name, the links met on the way followed; a member of a
        // name that a link had replaces the link.
        if (!theModel.resolve(theMember.itsName, false, theAt, theFailed))
            fuzzFailure("the member \"" + theMember.itsName + "\" passed and lands outside");
        if (theFailed) continue;
        theModel.remove(theAt);
        if (theMember.itsKind == 'l') theModel.addLink(theAt, theMember.itsTarget);
    }
    // What later reads or writes through a link reaches.
    for (const auto& [theLink, theTarget] : theModel.links())
        if (!theModel.resolve(theLink.substr(1), true, theAt, theFailed))
            fuzzFailure("the link \"" + theLink + "\" passed and leads outside");
    return 0;
}
