#pragma once
// What a configuration archive from the central server may hold before it is unpacked over a
// server's configuration directory: the members as tar lists them, and the test that keeps every
// one of them inside the directory. The daemon unpacks as root, so a member that could write
// anywhere else (an absolute or ".." name, a device, a hard link, a link that leads out, a file
// below a link, a name given twice) refuses the whole archive.
//
// tar also restores the modes and owners the archive names, owners by their names where this host
// knows them: what it makes of them is seen in a private directory first, and a setuid, setgid or
// sticky bit, a file anybody may write, or an owner or group that has nothing in the
// configuration directory now refuses the archive too.

#include <sys/types.h>

#include <optional>
#include <set>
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

// Who files of the configuration may belong to: root, and every user and group that owns the
// directory or anything below it now.
struct tyArchiveOwners {
    std::set<uid_t> itsUsers{0};
    std::set<gid_t> itsGroups{0};
};
tyArchiveOwners currentOwners(const std::string& inDirectory);

// The first thing below inRoot, where an archive was unpacked, whose mode or owner the
// configuration may not get (its name relative to inRoot); nothing when all is fine.
std::optional<tyArchiveRefusal> findUnsafeOutcome(const std::string& inRoot, const tyArchiveOwners& inOwners);
