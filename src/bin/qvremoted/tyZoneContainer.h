#pragma once
// A zone file parsed once and kept between requests, with what the file was when it was parsed
// or last written, and the lock file that marks it as being edited. Everything in it is guarded
// by its mutex.

#include "tyFileLock.h"
#include "tyServerDelegate.h"
#include "tyZoneUpdater.h"

#include "foundation/qvFileIdentity.h"
#include "foundation/qvTimer.h"
#include "runtime/qvMemMutex.h"

#include <cstdint>
#include <string>

class tyServerDelegate::tyZoneContainer {
public:
    explicit tyZoneContainer(const std::string& inFileName) : itsMutex("tyZoneContainer"), itsFileLock(inFileName) {}
    tyZoneContainer(const tyZoneContainer&) = delete;
    tyZoneContainer& operator=(const tyZoneContainer&) = delete;
    virtual ~tyZoneContainer() = default;

    qvMemMutex itsMutex;
    tyZoneUpdater itsUpdater;
    bool itsLoaded = false;
    qvTimer itsLastUseTimer;
    // The zone file the records reflect; no file for a zone whose file does not exist yet.
    qvFileIdentity itsFile;
    tyFileLock itsFileLock;
    std::int32_t itsLockCount = 0;
};
