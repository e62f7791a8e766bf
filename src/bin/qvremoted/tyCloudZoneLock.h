#pragma once
// One lock per cloud zone for the whole process. A change of a cloud zone reads the zone's
// record sets, merges the changes into them and writes the sets back whole; two changes of one
// zone at a time would each write what it read before the other wrote, and the later would undo
// the earlier without a word. The key is the zone as its provider knows it (a hosted zone id, a
// resource id, a zone name), compared without regard to ASCII case, behind the provider's name:
// the delegates of two servers registered for one account, and a delegate and the one that
// replaces it, take the same lock. A thread that holds a zone may take it again.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

// A change that a cloud refuses because a record set changed at the service since it was read
// is made again on the zone read anew, this often in all at most.
inline constexpr int kCloudUpdateAttempts = 4;
// The pause after attempt inAttempt (100, 200, 400 ms); 257 when the calling thread is asked to
// stop meanwhile.
void waitBeforeCloudReplay(int inAttempt);

class tyCloudZoneLock {
public:
    // How long a change waits behind the other changes of its zone.
    static constexpr std::chrono::milliseconds kWaitLimit{300000};

    // Waits for the zone: 4630 when the wait limit passes first (inDisplayName names the zone in
    // the message), 257 when the calling thread is asked to stop meanwhile.
    tyCloudZoneLock(std::string_view inProvider, std::string_view inZoneKey, const std::string& inDisplayName,
                    std::chrono::milliseconds inWaitLimit = kWaitLimit);
    tyCloudZoneLock(const tyCloudZoneLock&) = delete;
    tyCloudZoneLock& operator=(const tyCloudZoneLock&) = delete;
    ~tyCloudZoneLock();

    struct Entry;

private:
    std::string itsKey;
    std::shared_ptr<Entry> itsEntry;
};
