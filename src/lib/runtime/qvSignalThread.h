#pragma once
// The one thread that receives the process's signals. It blocks them before any other thread
// exists, so that every later thread inherits the block, and takes them with sigwait(); each
// handler runs as ordinary code on this thread, never in an asynchronous signal context. A
// reserved nudge signal makes it rebuild the set it waits for after a registration.

#include "runtime/qvMemMutex.h"
#include "runtime/qvThread.h"

#include <map>

class qvSignalThread : public qvThread {
public:
    // Created with no parent thread.
    explicit qvSignalThread(int inNudgeSignal);
    ~qvSignalThread() override;

    using qvThread::nudge;
    // Sends the nudge signal to this thread.
    virtual void nudge();
    // A function, SIG_IGN or null (removal); true in every case.
    virtual bool setSignalHandler(int inSignal, qvSignalHandler inHandler);

    // The process's signal thread, null until qvThread::startSignalThread creates it (in a forked
    // child: until the child starts its own).
    static qvSignalThread* instance();

    // Lets the crash dumper tell whether it was set up already: it must come after this thread.
    static void setCrashDumperProbe(bool (*inIsInitialized)());

protected:
    // Blocks the process signals in the starting thread, which every later thread inherits.
    bool canStart() override;
    void run() override;

private:
    friend class qvThread;
    static void setInstance(qvSignalThread* inThread);

    qvMemMutex itsMutex;
    int itsNudgeSignal;
    std::map<int, qvSignalHandler> itsSignalHandlers;
};
