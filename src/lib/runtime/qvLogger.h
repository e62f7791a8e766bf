#pragma once
// The one logger of the process. Everything logged through the calls of "foundation/qvLog.h"
// reaches one destination at a time: nothing (0), the system log (1), the console on standard
// error (2) or a log file (3) that rotates at local midnight and, with a size limit, by size.
// Beside the destination, extra sinks may be attached (each with its own threshold).
//
// The program level L (0 errors … 7 trace) passes records of severity up to L + 2 to the
// destination's sinks. Records of severity 1 to 7 are flushed at once, 0, 8 and 9 are not.
// Every operation may be called from any thread; the log mutex "qvInfoLog" serialises them and
// every record.

#include <cstdint>
#include <memory>
#include <string>

class qvLogSink;

// Sets the logger name (also the system-log identity) and the destination and rebuilds the
// logger; when the new destination cannot be opened, the previous file name and destination are
// restored and the failure is logged through them.
void setLogDestination(const std::string& inLoggerName, int inDestination);
// The same for the file destination; an empty file name keeps the stored one.
void setLogFile(const std::string& inLoggerName, const std::string& inFileName);
// A bare name goes to the "logs" folder of the log directory, a relative path under the log
// directory, an absolute one stays; ".log" is added when the name has no extension. Takes effect
// at the next rebuild.
void setLogFileName(const std::string& inFileName);
std::string getLogFileName();
// With the file destination, the absolute directory of the log file name; otherwise empty.
std::string getLogFileDirectory();
// The file the log file sink has open (with date and index); empty without one.
std::string getCurrentLogFile();
void setLogDirectory(const std::string& inDirectory);
std::string getLogDirectory();

void setLogLevel(std::uint8_t inLevel);
std::uint8_t getLogLevel();
int getLogDestination();
std::string getLoggerName();
// Megabytes; 0 = no rotation by size. Applies to an open log file at once.
void setLogFileSizeLimit(std::uint64_t inMegabytes);
std::uint64_t getLogFileSizeLimit();
// Whether the system-log and file destinations also write to the console (standard error).
// A daemon in the background has its standard error on /dev/null and turns it off.
void setConsoleMirror(bool inMirror);
// Console records in the JSON form; turning it off takes effect at the next rebuild.
void setJsonConsole(bool inJson);
bool getJsonConsole();

// Attaches an extra sink, optionally giving it the text pattern first; it keeps its threshold
// and stays attached across rebuilds until removed.
void addLogSink(const std::shared_ptr<qvLogSink>& inSink, bool inGiveTextPattern);
void removeLogSink(const std::shared_ptr<qvLogSink>& inSink);
void flushLog();
// Flushes and releases the logging library's global state; the process logger stays usable.
void shutdownLogging();
