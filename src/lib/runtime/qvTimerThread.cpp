#include "runtime/qvTimerThread.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvTimer.h"

#include <cxxabi.h>

qvTimerThread::qvTimerThread(Callback inCallback, std::int32_t inInterval)
    : itsCallback(inCallback), itsInterval(inInterval) {
    itsWaitEvent.addEvent(getStopEvent());
    itsWaitEvent.addEvent(&itsTriggerEvent);
}

qvTimerThread::~qvTimerThread() { stopAndJoin(0); }

qvTimerThread::Callback qvTimerThread::setCallback(Callback inCallback) { return itsCallback.exchange(inCallback); }

void qvTimerThread::trigger() { itsTriggerEvent.set(); }

void qvTimerThread::run() {
    qvTimer theTimer;
    for (;;) {
        if (isStopRequested()) return;
        const std::int64_t theRemaining = static_cast<std::int64_t>(itsInterval) - theTimer.elapsed();
        if (theRemaining > 0 && !itsTriggerEvent.isSet())
            waitForEvent(static_cast<int>(theRemaining), &itsWaitEvent);
        itsTriggerEvent.testAndReset();
        if (isStopRequested()) return;
        theTimer.start();
        if (Callback theCallback = itsCallback.load()) {
            try {
                theCallback();
            } catch (abi::__forced_unwind&) {
                logText(6, "This thread is being canceled.");
                throw;
            } catch (const qvException& theException) {
                logPrintf(0, "Error in timer thread: %s", qvErrorMessage::fromException(theException).text());
            } catch (...) {
                logText(0, "Unexpected error in timer thread");
            }
        }
    }
}
