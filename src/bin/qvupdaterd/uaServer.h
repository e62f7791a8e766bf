#pragma once
// The server object of qvupdaterd, the updater: it refuses to run without root, serves the
// package commands, and keeps the records of uploaded packages, which survive a restart through
// the record file in the data directory.
//
// Two locks: itsUploadMutex is held for a whole upload or installation (an installation can run
// for many minutes); itsUpdatesMutex guards itsUpdates only, briefly, and is taken while
// itsUploadMutex is held or alone, never the other way round, so that the state of a package
// can be asked for while it is being installed.

#include "uaPackageSignature.h"
#include "uaUpdateRecord.h"

#include "foundation/qvMessage.h"
#include "runtime/qvMemMutex.h"
#include "server/qvServer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class qvNetReader;

// The part after the last '/' (the whole text without one).
std::string lastPathComponent(const std::string& inPath);

class uaServer : public qvServer {
public:
    static constexpr std::uint16_t kDefaultPort = 4603;
    static constexpr std::uint32_t kDefaultMaxConnections = 100;
    static constexpr std::uint32_t kMaxPackageSize = 209715200;
    static constexpr const char* kUpdatesDirectoryName = "updates";

    uaServer();
    ~uaServer() override;

    void printVersion() override;
    void startUp() override;

    // The running updater, or null.
    static uaServer* updaterInstance();

    // Receives the package of an upload request and proves its signature; on success the error
    // code stays 0 and the signature is handed back.
    void receiveUpload(qvNetReader& inReader, std::string& outSignature, qvErrorMessage& outError);
    // Unpacks the verified package of that signature and runs its installer.
    void install(const std::string& inSignature, qvErrorMessage& outError);

    // Puts a record into itsUpdates in place of the older record of the same package name,
    // whose files go with it.
    void storeUpdate(const UpdateRecord& inRecord);
    // False, with the status of outRecord 0, when there is no record for the signature.
    bool findUpdate(const std::string& inSignature, UpdateRecord& outRecord);
    // A signature without a record is ignored.
    void setUpdateStatus(const std::string& inSignature, std::uint32_t inStatus);

    // Where the updater keeps its records and packages: the service's directory under the
    // data root, known before the options are read.
    static std::string getUpdaterDirectory();
    static std::string getUpdatesDirectory();
    static std::string getUpdateInfoPath();

private:
    void registerCommands();
    void loadSigningKey();
    void loadUpdateInfo();
    void loadUpdateInfo(const std::string& inPath);
    void deleteUpdateInfoFile();
    void saveUpdateInfo();

    // Inserts or overwrites the entry of the record's signature and nothing else.
    void putRecord(const UpdateRecord& inRecord);
    std::uint64_t packageSizeLimit();
    // Stores the package bytes (data form) or a copy of the named file (path form) in the
    // updates directory under a private name; the error message says why it failed.
    bool writePackage(const UpdateRecord& inRecord, const std::uint8_t* inData, const std::string& inPrivatePath,
                      qvErrorMessage& outError);
    bool copyPackage(const UpdateRecord& inRecord, const std::string& inPrivatePath, std::uint64_t inLimit,
                     qvErrorMessage& outError);
    bool verify(const std::string& inPath, const std::string& inSignature);

    void runInstallation(UpdateRecord& ioRecord, qvErrorMessage& outError);
    // Removes the package file and work directory of the record and clears both fields.
    void removeFiles(UpdateRecord& ioRecord);

    qvMemMutex itsUploadMutex;
    qvMemMutex itsUpdatesMutex;
    uaUpdateMap itsUpdates;
    std::optional<uaSigningKey> itsSigningKey;
    std::uint64_t itsMaxPackageSize = kMaxPackageSize;
    // What the reading of the records had to say before the logger existed.
    std::vector<std::string> itsStartUpNotes;
};
