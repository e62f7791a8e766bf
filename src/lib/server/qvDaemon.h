#pragma once
// The process that a daemon's main runs: it stays in the foreground with -f, -debug or -status,
// and otherwise moves into the background. In the background case it reads and checks the
// options itself, changes root, prepares the pid directory, drops privileges and forks; the
// child leaves the terminal's session, writes the pid file, runs the foreground life cycle and
// removes the pid file at its end. The parent stays until the child reports that it listens, or
// until the child ends, and exits with the child's verdict, so that a start that fails is never
// reported as a success.

#include "server/qvProcess.h"

#include <string>

class qvDaemon : public qvProcess {
public:
    // How long the parent waits for the child's report before it leaves it running.
    static constexpr int kStartReportLimit = 60000;
    static constexpr const char* kRunDirectory = "/var/run";

    explicit qvDaemon(const char* const* inDescription);
    ~qvDaemon() override;

    int run(int inArgc, const char* const* inArgv) override;

    // The pid directory and files of a program name.
    static std::string pidDirectory(const std::string& inProgram);
    static std::string pidFile(const std::string& inProgram);
    static std::string fallbackPidFile(const std::string& inProgram);

protected:
    // Tells a waiting parent that the start succeeded; nothing in the foreground or when told.
    void reportStarted();

private:
    int runInBackground(int inArgc, const char* const* inArgv);
    // The parent's side: the child's report, its exit status, or 0 when the wait ran out.
    static int awaitStartReport(int inReadEnd, pid_t inChild);
    void closeStartReport();

    int itsStartReportFd = -1;
};
