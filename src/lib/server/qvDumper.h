#pragma once
// Crash dumps. On a fault signal the process leaves a report of itself in the dump directory
// (the signal, the registers, a backtrace of the faulting thread and the memory map) and then
// ends as the signal would have ended it; on request it writes the same report of the running
// process. Reports are files of mode 0600 with a unique name. There is one dumper per process,
// gDumper, set up by the server's start-up after the signal thread.

#include <memory>
#include <string>

class qvDumper {
public:
    qvDumper() = default;
    qvDumper(const qvDumper&) = delete;
    qvDumper& operator=(const qvDumper&) = delete;
    virtual ~qvDumper();

    virtual void initialize();
    // Writes a report of the running process now; false when it could not be written.
    virtual bool writeDump();
    // Flushes the log, then writes a report when the server allows crash dumps.
    virtual bool dumpNow();
    // The path of the last report written on request; false until one was.
    virtual bool getDumpFilePath(std::string& outPath);
    bool isInitialized() const { return itsInitialized; }
    const std::string& getDumpDirectory() const { return itsDumpDirectory; }

protected:
    std::string itsDumpFilePath;
    std::string itsDumpDirectory;
    bool itsInitialized = false;
};

class qvCrashHandler;

class qvDumperLinux : public qvDumper {
public:
    qvDumperLinux();
    ~qvDumperLinux() override;

    // The directory and the crash switch from the server's preferences.
    void initialize() override;
    // The same with both given; the crash handlers are installed only when inCatchCrashes.
    void initialize(const std::string& inDirectory, bool inCatchCrashes);
    bool writeDump() override;

private:
    std::unique_ptr<qvCrashHandler> itsExceptionHandler;
};

extern qvDumperLinux gDumper;
