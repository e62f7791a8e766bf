#pragma once
// Path names, files and directories, temporary files, safe replacement and disk space.
// Paths are byte strings with '/' as the only separator; the path-text operations never touch
// the file system and never resolve "." or "..". Failures are reported by the result unless a
// thrown error is named.

#include "foundation/qvDate.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace qvStream {

// ---- Path text ------------------------------------------------------------------------------

bool isSlash(char inChar);
// Not empty and beginning with '/'.
bool fileNameQualified(const std::string& inPath);
// ASCII letters and digits and the characters of " -.$()_".
bool isValidFileNameChar(char inChar);
bool isValidFileName(const std::string& inName);
// Every character that is not valid becomes '$'.
void makeValidFileName(std::string& ioName);
// Removes one trailing '/'.
std::string removeTrailingSlash(const std::string& inPath);
// Exactly one '/' joins the two when at most one of them carries it; an empty part gives the other.
std::string joinPath(const std::string& inDirectory, const std::string& inName);
// Maps an absolute path of a changed-root tree to the real file system; relative paths stay.
std::string addRootDirectory(const std::string& inRoot, const std::string& inPath);
// The inverse: strips the root (ASCII case-insensitive) when it ends at a '/' of the path.
std::string removeRootDirectory(const std::string& inRoot, const std::string& inPath);
// The directory keeps its trailing '/'; a '/' in the first or last position is never a split point.
void splitPath(const std::string& inPath, std::string& outDirectory, std::string& outFile);
void splitDirectoryPath(const std::string& inPath, std::string& outParent, std::string& outName);
std::string getDirectory(const std::string& inPath);
std::string getFileName(const std::string& inPath);
// Splits at the last '.' of the whole text; the extension has no dot.
void splitExtension(const std::string& inName, std::string& outBase, std::string& outExtension);
std::string getExtension(const std::string& inName);

void setProgramPath(const std::string& inPath);
std::string getProgramPath();
std::string getProgramDirectory();
std::string getProgramName();

// ---- Files and directories ------------------------------------------------------------------

struct FileTime {
    qvDate date;
    qvTime time;
    bool valid = false;
};

// True when the path opens read-only (also for a readable directory).
bool fileExist(const std::string& inPath);
// True when the path without one trailing '/' opens as a directory listing.
bool directoryExist(const std::string& inPath);
// The modification time in UTC, whole seconds (links followed).
bool getFileTime(const std::string& inPath, qvDate& outDate, qvTime& outTime);
FileTime getFileDateTime(const std::string& inPath);
// Sets access and modification time to that UTC moment.
bool setFileTime(const std::string& inPath, const qvDate& inDate, const qvTime& inTime);

// The text is untouched when the file cannot be read.
bool readFile(const std::string& inPath, std::string& outText, bool inBinary = true);
// Throws qvException 1538 "Error opening file" when the file cannot be read.
std::string readFile(const std::string& inPath, bool inBinary = true);
// Up to the first LF (a CR before it stays); true when the line is not empty.
bool readFirstLine(const std::string& inPath, std::string& outLine);
bool writeFile(const std::string& inPath, const std::string& inData, bool inBinary = true);
// With inExact false every line end counts as one LF. Throws 1538 when the file cannot be read.
bool fileEquals(const std::string& inPath, const std::string& inText, bool inExact);
// Same size and same bytes.
bool equalFiles(const std::string& inPathA, const std::string& inPathB);
// Same bytes to the end of both files.
bool equalContents(const std::string& inPathA, const std::string& inPathB);
// Follows a link named as source. A failed write removes the partial destination; a source
// and destination that are one file are refused.
bool copyFile(const std::string& inSource, const std::string& inDestination, bool inKeepTime = false);

bool deleteFile(const std::string& inPath);
bool renameFile(const std::string& inFrom, const std::string& inTo);
bool createSymbolicLink(const std::string& inLinkPath, const std::string& inTarget);
bool readSymbolicLink(const std::string& inPath, std::string& outTarget);
bool isSymbolicLink(const std::string& inPath);

bool makeDirectory(const std::string& inPath, unsigned inMode = 0755);
// Creates the directory and every missing parent with inMode.
bool makeDirectories(const std::string& inPath, unsigned inMode = 0755);

// Called with (path, is-directory); false stops the walk.
using Visitor = std::function<bool(const std::string&, bool)>;

// Appends the regular files whose names match the shell pattern. Symbolic links are skipped.
void findFiles(const std::string& inDirectory, const std::string& inPattern, std::vector<std::string>& outList,
               bool inRecursive);
// Visits regular files and directories; symbolic links are not followed and not visited.
bool walkDirectory(const std::string& inDirectory, Visitor inVisitor, bool inPreOrder);

// The visitor of copyDirectory: maps a path below the source root to the destination root.
class copyTreeEntry {
public:
    copyTreeEntry(const std::string& inSourceRoot, const std::string& inDestinationRoot);
    bool operator()(const std::string& inPath, bool inIsDirectory) const;
    // The destination of a source path; false when the path lies outside the source root.
    bool mapPath(const std::string& inPath, std::string& outPath) const;

private:
    std::string itsSourcePrefix;
    std::string itsDestinationPrefix;
};

// Copies a tree; symbolic links inside it are copied as links.
bool copyDirectory(const std::string& inSourceRoot, const std::string& inDestinationRoot);

std::string getCurrentDirectory();
std::string absolutePath(const std::string& inPath);
bool changeDirectory(const std::string& inDirectory);

// Changes the working directory for its lifetime (throws 263 when it cannot) and back after.
class autoDirectory {
public:
    explicit autoDirectory(const std::string& inDirectory);
    autoDirectory(const autoDirectory&) = delete;
    autoDirectory& operator=(const autoDirectory&) = delete;
    virtual ~autoDirectory();

private:
    std::string itsSavedDirectory;
};

// ---- Temporary files, replacement, removal, space -------------------------------------------

struct DiskSpace {
    std::string directory;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    std::uint64_t availableBytes = 0;
};

inline constexpr const char* kTempFileTemplate = "qvtmpXXXXXX";

// TMPDIR when set (even empty), otherwise "/tmp".
std::string getTempDirectory();
// Creates a new empty file (mode 0600) from the template's trailing XXXXXX and returns its
// name; throws qvException 1538 when no file could be created.
std::string createTempFile(const std::string& inDirectory, const std::string& inTemplate = std::string());
// The path itself when it is free, otherwise base_XXXXXX.ext with six random characters; the
// returned name is reserved by creating it empty (mode 0600). Throws 261 after 19 taken names.
std::string makeUniqueFileName(const std::string& inPath);
// Moves the new file onto the target atomically, keeping the target's modification time; with
// a backup path the old content is kept there first (an existing backup is replaced). The
// target is never missing, and unchanged when the move fails.
bool replaceFile(const std::string& inNewPath, const std::string& inTargetPath, const std::string& inBackupPath);
// Writes the text into a new file beside the target (mode inMode and, unless it is -1, group
// inGroup), syncs it and renames it over the target: a crash or a full disk leaves the old file,
// never a truncated one. Through a symbolic link the file it leads to is replaced and the link
// stays (ENOENT for a dangling one). 0, or the error number of the step that failed, the target
// unchanged.
int writeFileReplacing(const std::string& inPath, std::string_view inText, mode_t inMode,
                       gid_t inGroup = static_cast<gid_t>(-1));
// Removes the path and everything below it without following links; a missing path is no
// error. False when anything remains.
bool deleteDirectory(const std::string& inPath);

// Removes a file or a tree when it goes.
class autoDeleter {
public:
    explicit autoDeleter(const std::string& inPath) : itsPath(inPath) {}
    autoDeleter(const autoDeleter&) = delete;
    autoDeleter& operator=(const autoDeleter&) = delete;
    virtual ~autoDeleter();

private:
    std::string itsPath;
};

bool getDiskSpace(const std::string& inPath, DiskSpace& outSpace);
// 30 percent of the space available on the path's file system, at most 2097152000 bytes;
// throws std::filesystem::filesystem_error when the space cannot be read.
std::uint64_t getMaxFileSize(const std::string& inPath);
// The arithmetic of getMaxFileSize.
std::uint64_t maxFileSizeFor(std::uint64_t inAvailableBytes);

}  // namespace qvStream
