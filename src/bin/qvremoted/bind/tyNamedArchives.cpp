#include "bind/tyNamedArchives.h"

#include "bind/tyNamedUtils.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <memory>

namespace ty::namedUtils {

namespace {

[[noreturn]] void throwZipError(zip_error_t* inError) {
    throw qvException(1541, "Failed to compress: $s", 's', std::string(zip_error_strerror(inError)));
}
[[noreturn]] void throwZipError(zip_t* inArchive) { throwZipError(zip_get_error(inArchive)); }

// The end record of a zip without entries: the library writes nothing at all for one.
const std::string kEmptyArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');

struct SourceFree {
    void operator()(zip_source_t* inSource) const { zip_source_free(inSource); }
};
struct ArchiveDiscard {
    void operator()(zip_t* inArchive) const { zip_discard(inArchive); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

bool leavesTarget(const std::string& inName) {
    if (inName.empty() || inName.front() == '/' || inName.find('\\') != std::string::npos) return true;
    for (const auto& thePart : std::filesystem::path(inName))
        if (thePart == "..") return true;
    return false;
}

bool isLink(zip_t* inArchive, zip_uint64_t inIndex) {
    zip_uint8_t theSystem = 0;
    zip_uint32_t theAttributes = 0;
    if (zip_file_get_external_attributes(inArchive, inIndex, 0, &theSystem, &theAttributes) != 0)
        throwZipError(inArchive);
    return theSystem == ZIP_OPSYS_UNIX && S_ISLNK(theAttributes >> 16);
}

void extractArchive(zip_t* inArchive, const std::string& inTarget) {
    const zip_int64_t theCount = zip_get_num_entries(inArchive, 0);
    // Every name is judged before the first byte is written.
    for (zip_int64_t i = 0; i < theCount; ++i) {
        const char* theName = zip_get_name(inArchive, static_cast<zip_uint64_t>(i), 0);
        if (!theName) throwZipError(inArchive);
        if (leavesTarget(theName) || isLink(inArchive, static_cast<zip_uint64_t>(i)))
            throw qvException(1546, "The archive entry \"$f\" would leave the target directory.", 'f',
                              std::string(theName));
    }
    for (zip_int64_t i = 0; i < theCount; ++i) {
        zip_stat_t theStat;
        if (zip_stat_index(inArchive, static_cast<zip_uint64_t>(i), 0, &theStat) != 0) throwZipError(inArchive);
        const std::string theName = theStat.name;
        if (theName.back() == '/') continue;
        const std::filesystem::path theOutput = std::filesystem::path(inTarget) / theName;
        std::error_code theError;
        std::filesystem::create_directories(theOutput.parent_path(), theError);
        if (theError)
            throw qvException(276, "Unable to create parent directories for file $f: $e", 'f', theOutput.string(), 'e',
                              theError.message());
        zip_file_t* theFile = zip_fopen_index(inArchive, static_cast<zip_uint64_t>(i), 0);
        if (!theFile) throwZipError(inArchive);
        const int theOut = ::open(theOutput.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        bool theWritten = theOut >= 0;
        char theBuffer[65536];
        zip_int64_t theRead = 0;
        while (theWritten && (theRead = zip_fread(theFile, theBuffer, sizeof theBuffer)) > 0)
            theWritten = ::write(theOut, theBuffer, static_cast<std::size_t>(theRead)) == theRead;
        if (theOut >= 0 && ::close(theOut) != 0) theWritten = false;
        if (theRead < 0) {
            zip_error_t theZipError;
            zip_error_init(&theZipError);
            zip_error_set(&theZipError, zip_file_get_error(theFile)->zip_err, zip_file_get_error(theFile)->sys_err);
            zip_fclose(theFile);
            throwZipError(&theZipError);
        }
        zip_fclose(theFile);
        if (!theWritten) throw qvException(1541, "Error writing to file \"$f\".", 'f', theOutput.string());
    }
}

}  // namespace

std::string compressFiles(const std::string& inBase, const std::set<std::string>& inFiles) {
    zip_error_t theError;
    zip_error_init(&theError);
    SourcePtr theSource(zip_source_buffer_create(nullptr, 0, 0, &theError));
    if (!theSource) throwZipError(&theError);
    ArchivePtr theArchive(zip_open_from_source(theSource.get(), ZIP_TRUNCATE, &theError));
    if (!theArchive) throwZipError(&theError);
    // The archive owns one reference, this function keeps another to read the result.
    zip_source_keep(theSource.get());
    bool theAny = false;
    for (const std::string& thePath : inFiles) {
        if (thePath.empty()) continue;
        struct stat theStat {};
        if (::stat(thePath.c_str(), &theStat) != 0 || !S_ISREG(theStat.st_mode))
            throw qvException(1537, "Unable to find file $f", 'f', thePath);
        zip_source_t* theFile = zip_source_file(theArchive.get(), thePath.c_str(), 0, -1);
        if (!theFile) throwZipError(theArchive.get());
        const zip_int64_t theIndex =
            zip_file_add(theArchive.get(), relativePath(thePath, inBase).c_str(), theFile, ZIP_FL_ENC_UTF_8);
        if (theIndex < 0) {
            zip_source_free(theFile);
            throwZipError(theArchive.get());
        }
        if (zip_set_file_compression(theArchive.get(), static_cast<zip_uint64_t>(theIndex), ZIP_CM_DEFLATE, 9) != 0)
            throwZipError(theArchive.get());
        theAny = true;
    }
    if (zip_close(theArchive.get()) != 0) throwZipError(theArchive.get());
    theArchive.release();
    if (!theAny) return kEmptyArchive;
    zip_stat_t theStat;
    if (zip_source_stat(theSource.get(), &theStat) != 0 || zip_source_open(theSource.get()) != 0)
        throwZipError(zip_source_error(theSource.get()));
    std::string theData(static_cast<std::size_t>(theStat.size), '\0');
    const zip_int64_t theRead = zip_source_read(theSource.get(), theData.data(), theStat.size);
    zip_source_close(theSource.get());
    if (theRead < 0 || static_cast<zip_uint64_t>(theRead) != theStat.size)
        throwZipError(zip_source_error(theSource.get()));
    return theData;
}

std::uintmax_t totalFileSize(const std::set<std::string>& inFiles) {
    std::uintmax_t theTotal = 0;
    for (const std::string& thePath : inFiles) theTotal += std::filesystem::file_size(thePath);
    return theTotal;
}

bool decompressArchive(const std::string& inData, const std::string& inTarget) {
    std::error_code theError;
    const auto theStatus = std::filesystem::symlink_status(inTarget, theError);
    if (std::filesystem::exists(theStatus)) {
        if (!std::filesystem::is_directory(theStatus))
            throw qvException(1546, "Unable to decompress because existing file conflicts with target directory $d", 'd',
                              inTarget);
        std::filesystem::remove_all(inTarget);
    }
    zip_error_t theZipError;
    zip_error_init(&theZipError);
    try {
        SourcePtr theSource(zip_source_buffer_create(inData.data(), inData.size(), 0, &theZipError));
        if (!theSource) throwZipError(&theZipError);
        ArchivePtr theArchive(zip_open_from_source(theSource.get(), ZIP_CHECKCONS | ZIP_RDONLY, &theZipError));
        if (!theArchive) throwZipError(&theZipError);
        theSource.release();  // the archive owns it now
        std::filesystem::create_directories(inTarget);
        extractArchive(theArchive.get(), inTarget);
        zip_t* theOpen = theArchive.release();
        if (zip_close(theOpen) == 0) return true;
        zip_discard(theOpen);
        return false;
    } catch (const std::exception&) {
        std::filesystem::remove_all(inTarget, theError);
        if (theError) logPrintf(1, "Failed to cleanup after failed decompression: %s", theError.message());
        throw;
    }
}

}  // namespace ty::namedUtils
