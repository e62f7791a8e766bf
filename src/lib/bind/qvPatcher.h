#pragma once
// Byte-range patches of one text file. The file is never written in place: applying writes a
// complete patched copy beside it and swaps the copy in only while the file is still the one that
// was read (device, inode, size, nanosecond time, and the content where the time cannot tell),
// keeping the previous contents under the name with ".bak" appended, from which a revert puts
// them back. A file reached through a symbolic link is patched where it lies, its copy and backup
// beside it, and the link stays. Bytes outside the patched ranges are copied as they are, so comments and layout
// survive.

#include "foundation/qvDate.h"
#include "foundation/qvException.h"
#include "foundation/qvFileIdentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::ex::patcher {

class Exception : public qvException {
public:
    using qvException::qvException;
};

class FileModified : public Exception {
public:
    explicit FileModified(const std::string& inPath);
};

// Another program still held the file open for writing when the replacement had waited its
// while; the file was not changed.
class FileHeldOpen : public Exception {
public:
    explicit FileHeldOpen(const std::string& inPath);
};

class InvalidPatch : public Exception {
public:
    InvalidPatch(const std::string& inPath, std::int32_t inEarlierEnd, std::int32_t inLaterStart);
};

}  // namespace qv::ex::patcher

class qvPatcher {
public:
    struct Patch {
        std::int32_t pos_start = 0;
        // Not greater than pos_start: a pure insertion at pos_start.
        std::int32_t pos_end = -1;
        std::string text;
    };

    // The patched copy is the file's name with this appended, or that name followed by "." and
    // a number up to kMaxCopyNumber while the names before it are taken.
    static constexpr const char* kCopySuffix = ".patch";
    static constexpr int kMaxCopyNumber = 11;

    qvPatcher() = default;
    // inRead is the file as the caller read it: applying refuses a file that is no longer that one.
    qvPatcher(const std::string& inPath, const qvFileIdentity& inRead);

    void addPatch(const Patch& inPatch);
    void addPatches(const std::vector<Patch>& inPatches);
    // False when there is nothing to apply or an apply has not been reverted or reset yet.
    bool apply();
    // True when the backup of the last apply was put back; refused (FileModified) when the file
    // is no longer the one the apply wrote.
    bool revert();
    // The bytes between the offsets; an end that is negative or past the file is its end.
    std::string readRange(std::int32_t inStart, std::int32_t inEnd) const;
    void reset();
    void removeTempFile();
    // Removes the copies and backup temporaries that interrupted writes of the file left beside
    // it (regular files of exactly those names, nothing else); the number removed. Call it only
    // while no other write of the file can be under way.
    int removeStaleCopies() const;
    void setIdentity(const qvFileIdentity& inIdentity) { itsSeen = inIdentity; }
    void setPath(const std::string& inPath) { path_ = inPath; }

    const std::string& path() const { return path_; }
    const std::string& tempPath() const { return temp_path_; }
    const std::vector<Patch>& patches() const { return patches_; }
    bool hasPatches() const { return !patches_.empty(); }
    bool donePatching() const { return done_patching_; }
    // The file as this patcher last saw it: as read, or as its apply wrote it. None when the
    // patcher was made without one (applying then tests nothing).
    const std::optional<qvFileIdentity>& identity() const { return itsSeen; }

private:
    std::vector<Patch> patches_;
    std::string path_;
    std::string temp_path_;
    bool done_patching_ = false;
    // The file the last apply replaced: the path itself, or the file a link there leads to.
    std::string itsTarget;
    std::optional<qvFileIdentity> itsSeen;
    // The file just before the last apply: what a revert puts back.
    std::optional<qvFileIdentity> itsOriginal;
};

// The modification time of a file identity as the wire forms carry it (UTC, to the millisecond).
std::pair<qvDate, qvTime> modificationOf(const qvFileIdentity& inIdentity);
