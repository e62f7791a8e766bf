#include "tyConfigArchive.h"

#include <algorithm>
#include <cstddef>
#include <map>

namespace {

// The C-quoted text at ioPosition (its opening quote there); false when it is not one.
bool readQuoted(const std::string& inLine, std::size_t& ioPosition, std::string& outText) {
    if (ioPosition >= inLine.size() || inLine[ioPosition] != '"') return false;
    outText.clear();
    for (std::size_t i = ioPosition + 1; i < inLine.size(); ++i) {
        const char c = inLine[i];
        if (c == '"') {
            ioPosition = i + 1;
            return true;
        }
        if (c != '\\') {
            outText += c;
            continue;
        }
        if (++i >= inLine.size()) return false;
        const char e = inLine[i];
        if (e >= '0' && e <= '7') {
            int theValue = 0;
            std::size_t theDigits = 0;
            while (theDigits < 3 && i < inLine.size() && inLine[i] >= '0' && inLine[i] <= '7') {
                theValue = theValue * 8 + (inLine[i] - '0');
                ++i;
                ++theDigits;
            }
            --i;
            if (theValue > 255) return false;
            outText += static_cast<char>(theValue);
            continue;
        }
        switch (e) {
            case 'n': outText += '\n'; break;
            case 't': outText += '\t'; break;
            case 'r': outText += '\r'; break;
            case 'a': outText += '\a'; break;
            case 'b': outText += '\b'; break;
            case 'f': outText += '\f'; break;
            case 'v': outText += '\v'; break;
            case '\\': case '"': case '?': case '\'': outText += e; break;
            default: return false;
        }
    }
    return false;
}

bool parseLine(const std::string& inLine, tyArchiveMember& outMember) {
    // Mode, owner, size and date hold no quote with numeric owners: the name begins at the first.
    std::size_t thePosition = inLine.find('"');
    if (inLine.size() < 10 || thePosition == std::string::npos) return false;
    outMember = tyArchiveMember();
    outMember.itsKind = inLine[0];
    if (!readQuoted(inLine, thePosition, outMember.itsName)) return false;
    const std::string theRest = inLine.substr(thePosition);
    if (theRest.empty()) return true;
    std::size_t theTarget = 0;
    if (theRest.rfind(" -> ", 0) == 0)
        theTarget = 4;
    else if (theRest.rfind(" link to ", 0) == 0)
        theTarget = 9;
    else
        return false;
    if (!readQuoted(theRest, theTarget, outMember.itsTarget)) return false;
    return theTarget == theRest.size();
}

std::vector<std::string> components(const std::string& inPath) {
    std::vector<std::string> theParts;
    std::size_t theStart = 0;
    while (theStart <= inPath.size()) {
        const std::size_t theSlash = inPath.find('/', theStart);
        const std::size_t theEnd = theSlash == std::string::npos ? inPath.size() : theSlash;
        const std::string thePart = inPath.substr(theStart, theEnd - theStart);
        if (!thePart.empty() && thePart != ".") theParts.push_back(thePart);
        if (theSlash == std::string::npos) break;
        theStart = theSlash + 1;
    }
    return theParts;
}

std::string joined(const std::vector<std::string>& inParts, std::size_t inCount) {
    std::string thePath;
    for (std::size_t i = 0; i < inCount; ++i) thePath += (i ? "/" : "") + inParts[i];
    return thePath;
}

// Whether the link's target, followed through the archive's own links, stays below the
// directory (the first component of every member).
bool linkStaysInside(const std::vector<std::string>& inLink, const std::string& inTarget,
                     const std::map<std::string, std::string>& inLinks) {
    // The kernel's own bound on links followed in one lookup.
    constexpr int kMaxHops = 40;
    std::vector<std::string> thePath(inLink.begin(), inLink.end() - 1);
    std::vector<std::string> thePending = components(inTarget);
    std::reverse(thePending.begin(), thePending.end());
    int theHops = 0;
    while (!thePending.empty()) {
        const std::string thePart = thePending.back();
        thePending.pop_back();
        if (thePart == "..") {
            // Up from the directory itself leaves it.
            if (thePath.size() <= 1) return false;
            thePath.pop_back();
            continue;
        }
        thePath.push_back(thePart);
        const auto theLink = inLinks.find(joined(thePath, thePath.size()));
        if (theLink == inLinks.end()) continue;
        if (++theHops > kMaxHops || (!theLink->second.empty() && theLink->second.front() == '/')) return false;
        thePath.pop_back();
        std::vector<std::string> theMore = components(theLink->second);
        thePending.insert(thePending.end(), theMore.rbegin(), theMore.rend());
    }
    return !thePath.empty();
}

}  // namespace

bool parseArchiveListing(const std::string& inListing, std::vector<tyArchiveMember>& outMembers) {
    outMembers.clear();
    std::size_t theStart = 0;
    while (theStart < inListing.size()) {
        std::size_t theEnd = inListing.find('\n', theStart);
        if (theEnd == std::string::npos) theEnd = inListing.size();
        const std::string theLine = inListing.substr(theStart, theEnd - theStart);
        theStart = theEnd + 1;
        if (theLine.empty()) continue;
        tyArchiveMember theMember;
        if (!parseLine(theLine, theMember)) return false;
        outMembers.push_back(std::move(theMember));
    }
    return true;
}

std::optional<tyArchiveRefusal> findUnsafeMember(const std::vector<tyArchiveMember>& inMembers,
                                                 const std::string& inDirectory) {
    // Every link of the archive by its normalised name: a name that is a link anywhere in the
    // archive counts as one, whatever else comes under that name before or after it.
    std::map<std::string, std::string> theLinks;
    for (const tyArchiveMember& theMember : inMembers) {
        if (theMember.itsKind != 'l') continue;
        const std::vector<std::string> theParts = components(theMember.itsName);
        theLinks[joined(theParts, theParts.size())] = theMember.itsTarget;
    }

    for (const tyArchiveMember& theMember : inMembers) {
        const auto refuse = [&](const std::string& inReason) {
            return std::optional<tyArchiveRefusal>(tyArchiveRefusal{theMember.itsName, inReason});
        };
        if (theMember.itsName.empty() || theMember.itsName.front() == '/') return refuse("has an absolute name");
        const std::vector<std::string> theParts = components(theMember.itsName);
        for (const std::string& thePart : theParts)
            if (thePart == "..") return refuse("has a \"..\" component");
        if (theParts.empty() || theParts.front() != inDirectory)
            return refuse("lies outside the directory \"" + inDirectory + "\"");
        if (theMember.itsKind == 'h') return refuse("is a hard link");
        if (theMember.itsKind != '-' && theMember.itsKind != 'd' && theMember.itsKind != 'l')
            return refuse("is neither a file, a directory nor a symbolic link");
        if (theParts.size() == 1 && theMember.itsKind != 'd') return refuse("would replace the directory itself");
        for (std::size_t i = 1; i < theParts.size(); ++i)
            if (theLinks.count(joined(theParts, i))) return refuse("lies below a symbolic link");
        if (theMember.itsKind == 'l') {
            if (theMember.itsTarget.empty() || theMember.itsTarget.front() == '/')
                return refuse("is a symbolic link with an empty or absolute target");
            if (!linkStaysInside(theParts, theMember.itsTarget, theLinks))
                return refuse("is a symbolic link that leads out of the directory");
        }
    }
    return std::nullopt;
}
