#pragma once
// The process object of a daemon: its identity (display name, description, service name and
// version texts), the run-as settings of the command line, the option list and the exit code,
// and the life cycle of a process that runs in the foreground: read the options, start the
// signal thread, start the network library, then answer a status query or change root, drop
// privileges and run start-up, serve and shut-down. There is exactly one per process.

#include "server/qvOptions.h"

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <string>

class qvEvent;

class qvProcess {
public:
    // Exit codes of the frame besides 0, 1, 2 and the errno of a failed change of root or id.
    static constexpr int kExitForkFailed = 2;
    static constexpr int kExitStartFailed = 100;
    static constexpr int kExitUnexpected = 101;
    static constexpr int kExitShutdownUnexpected = 102;

    // Three texts: display name, description, service name.
    explicit qvProcess(const char* const* inDescription);
    qvProcess(const qvProcess&) = delete;
    qvProcess& operator=(const qvProcess&) = delete;
    virtual ~qvProcess();

    static qvProcess* instance();

    virtual int run(int inArgc, const char* const* inArgv);
    virtual bool isStopRequested();
    virtual bool parseOptions(qvCommandOptions& ioOptions);
    virtual void printVersion();
    virtual int status() { return 0; }
    virtual bool initialize() { return true; }
    virtual void startUp() {}
    virtual void serve() {}
    virtual void shutDown() {}
    virtual void handleException(const std::exception& inException);
    virtual void requestStop();

    // The value of the option at inCurrent, whose name takes inPosition characters: attached
    // (-p1337) or the next option when that does not begin with '-' (the iterator moves on).
    static bool getOptionArgument(std::size_t inPosition, qvCommandOptions& ioOptions,
                                  qvCommandOptions::iterator& ioCurrent, std::string& outValue);

    // The display name with the product's name in place of the maker's.
    std::string showDisplayName() const;
    const std::string& getDisplayName() const { return itsDisplayName; }
    const std::string& getDescription() const { return itsDescription; }
    const std::string& getServiceName() const { return itsServiceName; }
    const std::string& getVersion() const { return itsVersion; }
    const std::string& getFullVersion() const { return itsFullVersion; }
    int getExitCode() const { return itsExitCode; }
    bool isForeground() const { return itsForeground; }
    const std::string& getUserName() const { return itsUserName; }
    const std::string& getGroupName() const { return itsGroupName; }
    const std::string& getRootDirectory() const { return itsRootDirectory; }
    uid_t getUserId() const { return itsUserId; }
    gid_t getGroupId() const { return itsGroupId; }
    qvEvent* getStopEvent() const { return itsStopEvent; }

protected:
    // The three phases with the mapping of exceptions to exit codes.
    void runMain();
    bool enterChroot();
    bool dropPrivileges();
    static void processSignalHandler(int inSignal);

    std::string itsDisplayName;
    std::string itsDescription;
    std::string itsServiceName;
    std::string itsVersion;
    std::string itsFullVersion;
    qvEvent* itsStopEvent = nullptr;
    int itsExitCode = 0;
    std::string itsUserName;
    std::string itsGroupName;
    std::string itsRootDirectory;
    bool itsForeground = false;
    uid_t itsUserId = 0;
    gid_t itsGroupId = 0;
    gid_t itsUserGroupId = 0;
    // The user's name in the password database, also when the user was given as a number.
    std::string itsAccountName;
    qvCommandOptions itsOptions;

private:
    bool runInitialize();
};
