#pragma once
// How the ISC files are rewritten: into a new file beside the real one (through a symbolic
// link, beside its target, so the link stays a link), fsynced, given the old file's owner,
// group and mode, and renamed over it. A crash or a full disk therefore never leaves a cut
// configuration behind.

#include <fstream>
#include <string>
#include <sys/stat.h>

class qvISCReplacement {
public:
    qvISCReplacement() = default;
    ~qvISCReplacement();
    qvISCReplacement(const qvISCReplacement&) = delete;
    qvISCReplacement& operator=(const qvISCReplacement&) = delete;

    // False when the new file cannot be created beside the target. Without inFollowLinks a
    // link at the path is replaced by the file itself (for copies the system makes of its own).
    // Removes the target's temporary files that earlier writes left: call it under the ISC
    // configuration mutex, which serialises every write of these files.
    bool open(const std::string& inPath, bool inFollowLinks = true);
    std::ofstream& stream() { return itsStream; }
    // False when anything failed; the target is then unchanged and the new file gone.
    bool commit();
    void discard();
    const std::string& target() const { return itsTarget; }

private:
    std::ofstream itsStream;
    std::string itsTarget;
    std::string itsNewPath;
};

// The file a path names, through symbolic links.
std::string iscResolvedTarget(const std::string& inPath);
// Modification time to the nanosecond; false when the file cannot be examined.
bool iscFileMTime(const std::string& inPath, struct timespec& outTime);
bool iscSetFileMTime(const std::string& inPath, const struct timespec& inTime);
// Copies the bytes into a new file beside the destination's target and renames it over it,
// then gives it the source's modification time.
bool iscReplaceWithCopy(const std::string& inSource, const std::string& inDestination, bool inFollowLinks = true);
