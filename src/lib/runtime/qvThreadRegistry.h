#pragma once
// The process-wide side of the thread module that the lowest layers need too: thread ids, their
// texts and the description of a thread in diagnostics. The registry operations themselves are
// static members of qvThread.

#include <pthread.h>

#include <string>

// The POSIX id of a thread; 0 stands for "no thread".
using qvThreadId = pthread_t;

inline constexpr qvThreadId kNoThreadId = 0;

// The POSIX thread id of the caller.
inline qvThreadId currentThreadId() noexcept { return pthread_self(); }

// The id as an unsigned decimal number; "thread::id of a non-executing thread" for 0.
std::string threadIdToText(qvThreadId inId);

// "Name(id)" for an id registered to a thread with a name, otherwise the id text alone. Takes only
// the registry's own leaf lock, so it may be called while other locks are held.
std::string threadDescription(qvThreadId inId);
