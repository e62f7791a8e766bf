#pragma once
// One uploaded update package and its state, the map of all of them keyed by signature, and
// the record file that carries the map across a restart of the updater.

#include "foundation/qvStringCompare.h"

#include <cstdint>
#include <map>
#include <string>

enum UpdateStatus : std::uint32_t {
    kStatusNone = 0,
    kStatusUploading = 1,
    kStatusUploaded = 2,
    kStatusInstalling = 3,
    kStatusInstalled = 4,
};

struct UpdateRecord {
    std::uint32_t updateType = 0;
    std::string originalFileName;
    std::string additionalArgs;
    std::string signature;
    std::uint32_t fileSize = 0;
    std::uint32_t updateStatus = kStatusNone;
    // Where the package file lies on this host; empty until it is stored.
    std::string tmpFileName;
    // The work directory of an installation.
    std::string tmpDirName;
};

// Signatures that differ only in letter case name one package.
using uaUpdateMap = std::map<std::string, UpdateRecord, qvStringUtils::LessNoCase>;

namespace uaUpdateFile {

inline constexpr const char* kFileName = "qvUpdateInfo.xml";

// The document of the record file. A record still uploading is written as none, one installing
// as installed: an installer that restarts the daemon has done its work.
std::string toXML(const uaUpdateMap& inUpdates);
// Adds the records of a document; an element without one of the required values is skipped, and
// uploading or installing is read as none. False when the text is not a document of records.
bool fromXML(const std::string& inText, uaUpdateMap& ioUpdates);

// Writes the records privately (mode 0600) beside the path and renames them into place; nothing
// is written for no records. Through a symbolic link the file it leads to is replaced and the
// link stays (a dangling one is not followed: nothing is written). False when the file could not
// be written.
bool save(const std::string& inPath, const uaUpdateMap& inUpdates);
// Takes every record out of the file: removes it, or, where the path is a symbolic link, keeps
// the link and replaces the file it leads to with a document of no records. True when no
// records are left there.
bool clear(const std::string& inPath);
// Adds the records of the file; false when it is missing or unreadable.
bool load(const std::string& inPath, uaUpdateMap& ioUpdates);
// Moves a record file that could not be read out of the way, so that the daemon starts without it
// and it stays for a look: beside it as "<name>.unreadable-<UTC time>" ("-2", "-3" … after a name
// already taken). Through a symbolic link the file it leads to is kept so, beside itself, and the
// link stays, cleared. The new name, or empty when it could not be moved.
std::string setAside(const std::string& inPath);
// Whether a file that other users could have written may be trusted: a regular file (not a
// link) owned by root that no one else may write.
bool isTrustedFile(const std::string& inPath);

}  // namespace uaUpdateFile
