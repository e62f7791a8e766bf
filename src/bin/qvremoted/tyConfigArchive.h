#pragma once
// What a configuration archive from the central server may hold before it is unpacked over a
// server's configuration directory: the members as tar lists them, and the test that keeps every
// one of them inside the directory. The daemon unpacks as root, so a member that could write
// anywhere else (an absolute or ".." name, a device, a hard link, a link that leads out, a file
// below a link) refuses the whole archive.

#include <optional>
#include <string>
#include <vector>

struct tyArchiveMember {
    // The first letter of tar's mode column: '-' file, 'd' directory, 'l' symbolic link, 'h' hard
    // link, anything else another kind.
    char itsKind = '-';
    std::string itsName;
    // The target of a link.
    std::string itsTarget;
};

struct tyArchiveRefusal {
    std::string itsMember;
    std::string itsReason;
};

// The options of the listing that parseArchiveListing reads: every name C-quoted, numeric owners,
// the names as stored.
inline constexpr const char* kArchiveListingOptions = "--quoting-style=c --numeric-owner -tvPf";

// Reads the lines of "tar -tv" with kArchiveListingOptions in the C locale; false when a line is
// not such a listing line.
bool parseArchiveListing(const std::string& inListing, std::vector<tyArchiveMember>& outMembers);

// The first member that would land outside the directory inDirectory (one name, the directory's
// last path component) or could be made to write outside it; nothing when every member is safe.
std::optional<tyArchiveRefusal> findUnsafeMember(const std::vector<tyArchiveMember>& inMembers,
                                                 const std::string& inDirectory);
