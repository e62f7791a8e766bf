#include "tyConfigArchive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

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

constexpr std::pair<mode_t, const char*> kSpecialBits[] = {{S_ISUID, "setuid"}, {S_ISGID, "setgid"}, {S_ISVTX, "sticky"}};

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

    std::set<std::string> theNames;
    for (const tyArchiveMember& theMember : inMembers) {
        const auto refuse = [&](const std::string& inReason) {
            return std::optional<tyArchiveRefusal>(tyArchiveRefusal{theMember.itsName, inReason});
        };
        if (theMember.itsName.empty() || theMember.itsName.front() == '/') return refuse("has an absolute name");
        const std::vector<std::string> theParts = components(theMember.itsName);
        // What is unpacked under a name is looked at once; a second member could change it after.
        if (!theNames.insert(joined(theParts, theParts.size())).second) return refuse("appears more than once");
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

tyArchiveOwners currentOwners(const std::string& inDirectory) {
    tyArchiveOwners theOwners;
    const auto add = [&](const std::filesystem::path& inPath) {
        struct stat theStatus {};
        if (::lstat(inPath.c_str(), &theStatus) != 0) return;
        theOwners.itsUsers.insert(theStatus.st_uid);
        theOwners.itsGroups.insert(theStatus.st_gid);
    };
    add(inDirectory);
    std::error_code theError;
    for (auto theEntry = std::filesystem::recursive_directory_iterator(
             inDirectory, std::filesystem::directory_options::skip_permission_denied, theError);
         !theError && theEntry != std::filesystem::recursive_directory_iterator(); theEntry.increment(theError))
        add(theEntry->path());
    return theOwners;
}

std::optional<tyArchiveRefusal> findUnsafeOutcome(const std::string& inRoot, const tyArchiveOwners& inOwners) {
    std::error_code theError;
    for (auto theEntry = std::filesystem::recursive_directory_iterator(inRoot, theError);
         theEntry != std::filesystem::recursive_directory_iterator(); theEntry.increment(theError)) {
        if (theError) break;
        const std::string theName = theEntry->path().lexically_relative(inRoot).string();
        const auto refuse = [&](const std::string& inReason) {
            return std::optional<tyArchiveRefusal>(tyArchiveRefusal{theName, inReason});
        };
        struct stat theStatus {};
        if (::lstat(theEntry->path().c_str(), &theStatus) != 0) return refuse("cannot be examined once unpacked");
        // The mode of a symbolic link is always 0777 and means nothing. A directory's setgid bit
        // only hands its group (checked below) to what is made in it, as Debian's /etc/bind has.
        if (!S_ISLNK(theStatus.st_mode)) {
            for (const auto& [theBit, theWord] : kSpecialBits) {
                if (theBit == S_ISGID && S_ISDIR(theStatus.st_mode)) continue;
                if (theStatus.st_mode & theBit) return refuse(std::string("has the ") + theWord + " bit");
            }
            if (theStatus.st_mode & S_IWOTH) return refuse("would be writable by everybody");
        }
        if (!inOwners.itsUsers.count(theStatus.st_uid))
            return refuse("would belong to user " + std::to_string(theStatus.st_uid) +
                          ", who owns nothing in the configuration directory");
        if (!inOwners.itsGroups.count(theStatus.st_gid))
            return refuse("would belong to group " + std::to_string(theStatus.st_gid) +
                          ", which owns nothing in the configuration directory");
    }
    if (theError) return tyArchiveRefusal{inRoot, "could not be examined once unpacked"};
    return std::nullopt;
}
