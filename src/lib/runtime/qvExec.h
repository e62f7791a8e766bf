#pragma once
// One external program run in a child process: its input fed from a text, its output and error
// collected with line ends normalised to LF, its end awaited with a time limit and a stop event,
// and its exit code read afterwards. Every program the daemons start goes through this class.
//
// Two ways to name the program:
//   shell form   (command, arguments) joined with one blank and run by "/bin/bash -c" ("/bin/sh"
//                when bash is missing at program start); the caller quotes, with quoteArgument;
//   vector form  (argument vector) run directly without a shell; nothing is interpreted. Use it
//                whenever a name from outside (zone, file, service, script path) is an argument.
//
// The ends of children are recorded by SIGCHLD on the signal thread, and by polling where no
// signal thread runs. A child ended by a signal has exit code 128 + the signal number, so such a
// run never counts as successful. When a run's own time limit passes, the child's process group
// gets SIGTERM, then SIGKILL, and is reaped; a stop event only ends the waiting (terminateChild
// ends the child then).

#include "runtime/qvEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class qvExec {
public:
    // {name, value}; every name must begin with "VELMORA_".
    using Variable = std::pair<std::string, std::string>;
    using Environment = std::vector<Variable>;

    static constexpr std::uint32_t kChunkSize = 10240;
    // Captured output beyond this is refused with qvException 260: the largest output we expect,
    // a Generic script's zone of a million records, fits several times over.
    static constexpr std::size_t kMaxCapturedOutput = std::size_t(1) << 30;
    // What a child that ran out of time gets between SIGTERM and SIGKILL, in milliseconds.
    static constexpr int kTerminateGrace = 2000;

    explicit qvExec(const Environment& inEnvironment = Environment());
    qvExec(const qvExec&) = delete;
    qvExec& operator=(const qvExec&) = delete;
    // Closes the descriptors; a child that still runs is neither killed nor waited for.
    virtual ~qvExec();

    // Throws the internal error (261) for a name without the "VELMORA_" prefix.
    void setEnvironment(const Environment& inEnvironment);

    // Times are milliseconds, -1 for no limit; the stop event may be null. A run counts as
    // successful when the result is true and getExitCode() gives 0.
    bool startExec(const std::string& inCommand, const std::string& inArguments);
    bool startExec(const std::vector<std::string>& inArgv);
    bool startWithPipes(const std::string& inCommand, const std::string& inArguments);
    bool startWithPipes(const std::vector<std::string>& inArgv);
    // Output to /dev/null; true when the child ended within the limit.
    bool execute(const std::string& inCommand, const std::string& inArguments, int inTimeout, qvEvent* inStop);
    bool execute(const std::vector<std::string>& inArgv, int inTimeout, qvEvent* inStop);
    // Output and error into the file, created with mode 0600; a symbolic link is refused.
    bool runToFile(const std::string& inCommand, const std::string& inArguments, const std::string& inPath,
                   int inTimeout, qvEvent* inStop);
    bool runToFile(const std::vector<std::string>& inArgv, const std::string& inPath, int inTimeout, qvEvent* inStop);
    // {success, everything the child printed}; the time limit covers reading and waiting.
    std::pair<bool, std::string> run(const std::string& inCommand, const std::string& inArguments, int inTimeout,
                                     qvEvent* inStop);
    std::pair<bool, std::string> run(const std::vector<std::string>& inArgv, int inTimeout, qvEvent* inStop);
    // Feeds the input while copying the output into the stream (discarded when null); the time
    // limit applies to silence of the child, then to waiting for its end.
    bool runWithInput(const std::string& inCommand, const std::string& inArguments, const std::string& inInput,
                      std::ostream* outStream, int inTimeout, qvEvent* inStop);
    bool runWithInput(const std::vector<std::string>& inArgv, const std::string& inInput, std::ostream* outStream,
                      int inTimeout, qvEvent* inStop);

    // Copies the output into the stream until its end; the limit is one of inactivity: it
    // restarts with every chunk. Delimiter 0 means none.
    bool readOutput(std::ostream& outStream, char inDelimiter, int inTimeout, qvEvent* inStop);
    // One chunk of output, at most ioSize bytes, ending after the delimiter when one is given;
    // false at the end of the output or on an error.
    bool readChunk(char* outBuffer, std::uint32_t& ioSize, char inDelimiter, bool inPollFirst);

    bool isProcessActive();
    // Ends a child that still runs, as a run whose limit passed does: SIGTERM to its process
    // group, SIGKILL after kTerminateGrace, and reaped. For a run that a stop event cut short,
    // whose child must not outlive the caller.
    void terminateChild();
    // True when the child has ended, or the stop event is set, within the limit.
    bool waitForProcess(int inTimeout, qvEvent* inStop);
    // Closes the descriptors, then waits like waitForProcess; never kills.
    bool closeAndWait(int inTimeout, qvEvent* inStop);

    // One write to the child's input; true when all bytes were written.
    bool writeInput(const void* inData, std::size_t inLength);
    static void closeDescriptor(int& ioDescriptor);
    void closeInput();
    void closePipes();
    bool createOutputPipe();
    bool createInputPipe();

    std::string getCommandLine() const { return itsCommandLine; }
    std::int32_t getPid() const { return itsPid; }
    std::int32_t getExitCode() const { return itsExitCode.load(); }

    // The text as one shell word: unchanged when it holds only characters the shell takes
    // literally, otherwise in single quotes.
    static std::string quoteArgument(std::string_view inText);
    // The shell that runs command lines ("/bin/bash", or "/bin/sh" when inBashPath does not
    // exist) and its argument zero ("bash", "sh").
    static std::pair<std::string, std::string> chooseShell(const std::string& inBashPath);
    static std::pair<std::string, std::string> getShell();

    // SIGCHLD, on the signal thread: records the end of every child of this module that ended.
    static void handleChildSignal(int inSignal);

private:
    enum class PumpEnd { endOfOutput, stopped, inactive, expired };
    using Sink = std::function<void(const char*, std::size_t)>;

    bool launch(const std::string& inPath, const std::vector<std::string>& inArgv);
    // Moves output (and input, when given) until the output ends, the stop event is set, the
    // child is silent for inInactivity or inTotal passes; throws 260 past kMaxCapturedOutput.
    PumpEnd pump(const Sink& inSink, char inDelimiter, int inInactivity, int inTotal, qvEvent* inStop,
                 std::string_view inInput, bool& outInputWritten);
    // Polls the child under the module mutex; true while it runs.
    bool pollChild(int& outResult, int& outStatus);
    void recordEnd(int inStatus);
    bool hasEnded() const { return itsExitEvent.isSet(); }
    // The end of a run: true when the child ended within the limit; a child that is still running
    // when the limit passes is terminated.
    bool finishRun(int inTimeout, qvEvent* inStop);
    bool openOutputFileFor(const std::string& inPath);
    std::pair<bool, std::string> collectOutput(int inTimeout, qvEvent* inStop);
    bool feedAndCollect(const std::string& inInput, std::ostream* outStream, int inTimeout, qvEvent* inStop);
    static void registerChildHandler();

    std::atomic<std::int32_t> itsExitCode{0};
    std::string itsCommandLine;
    int itsOutputWriteFd = -1;
    int itsInputReadFd = -1;
    int itsInputWriteFd = -1;
    int itsOutputReadFd = -1;
    Environment itsEnvironment;
    std::int32_t itsPid = -1;
    qvSingleEvent itsExitEvent;
    std::vector<char> itsPendingBytes;
};
