#pragma once
// The fast road through dhcpd.leases for the lease lists: the file is mapped read-only and a
// line scanner picks out the few lines a lease list needs, keeping views into the mapping in a
// hash table keyed by address. No tokenizer, no tree, no copy of the file; a returned lease
// copies its few fields out of the mapping.

#include "dhcp/qvDHCPLeaseTypes.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvIPAddress.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class qvNetWriter;
class rkISCDHCPServerDelegateCommon;

struct isc_lease_entry {
    qvIPAddress address;  // 0.0.0.0 when the declaration's address does not parse
    std::string_view hardware;
    std::string_view hostName;
    std::string_view ends;  // prepared: date and time, "never", or the seconds after "epoch "
    bool endsIsEpoch = false;
    std::string_view bindingState;
};

// The entries of one lease map from blocks kept until the map is gone: a file of a hundred
// thousand declarations would otherwise cost as many calls to allocate and to free, which the
// reading of the map's lines does not outweigh. A map's own arrays (n > 1) come from the heap.
class isc_lease_arena {
public:
    isc_lease_arena() = default;
    isc_lease_arena(const isc_lease_arena&) = delete;
    isc_lease_arena& operator=(const isc_lease_arena&) = delete;

    void* allocate(std::size_t inSize, std::size_t inAlignment);

private:
    std::vector<std::unique_ptr<std::byte[]>> itsBlocks;
    std::byte* itsNext = nullptr;
    std::size_t itsLeft = 0;
    std::size_t itsBlockSize = 0;
};

template <typename T>
class isc_lease_allocator {
public:
    using value_type = T;
    // Nodes live in the arena they were taken from: it goes along where the map's nodes go.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    isc_lease_allocator() : itsArena(std::make_shared<isc_lease_arena>()) {}
    // A move copies: a map moved from still takes nodes from the arena it keeps.
    isc_lease_allocator(const isc_lease_allocator&) noexcept = default;
    isc_lease_allocator& operator=(const isc_lease_allocator&) noexcept = default;
    template <typename U>
    isc_lease_allocator(const isc_lease_allocator<U>& inOther) noexcept : itsArena(inOther.arena()) {}
    // A copied map takes an arena of its own, so that the two may be used apart.
    isc_lease_allocator select_on_container_copy_construction() const { return isc_lease_allocator(); }

    T* allocate(std::size_t inCount) {
        if (inCount != 1) return std::allocator<T>().allocate(inCount);
        return static_cast<T*>(itsArena->allocate(sizeof(T), alignof(T)));
    }
    void deallocate(T* inPointer, std::size_t inCount) noexcept {
        if (inCount != 1) std::allocator<T>().deallocate(inPointer, inCount);
    }

    const std::shared_ptr<isc_lease_arena>& arena() const noexcept { return itsArena; }
    template <typename U>
    bool operator==(const isc_lease_allocator<U>& inOther) const noexcept {
        return itsArena == inOther.arena();
    }

private:
    std::shared_ptr<isc_lease_arena> itsArena;
};

// Address in host byte order to its last declaration in the file.
using isc_lease_map = std::unordered_map<std::uint32_t, isc_lease_entry, std::hash<std::uint32_t>, std::equal_to<std::uint32_t>,
                                         isc_lease_allocator<std::pair<const std::uint32_t, isc_lease_entry>>>;

// Reads the declarations of the bytes; only lines ending with a line feed count. A declaration
// whose "ends" value is malformed is skipped and logged.
isc_lease_map scan_lease_file(std::size_t inLength, const char* inBytes);
// Seconds since 1970 as local time "%Y/%m/%d %H:%M:%S"; the text itself when it is no such number.
std::string format_epoch_time(std::string_view inText);
rkLease make_lease(const isc_lease_entry& inEntry);

// The binding states a lease list reports.
bool iscIsCurrentLeaseState(std::string_view inState);

// Appends the current leases of the lease file; nothing for IP version 6, nothing (logged) for
// an empty file, 1538 for a file that is missing or cannot be mapped.
void iscAppendAllLeases(const std::string& inLeaseFile, std::vector<rkLease>& ioLeases);
// The current leases strictly between the subnet's first and last address (its network and
// broadcast addresses are never leases); none when the last address is 0.0.0.0.
std::vector<rkLease> iscLeasesInRange(const std::string& inLeaseFile, const qvIPAddress& inFirst,
                                      const qvIPAddress& inLast);

// The active, reserved and bootp leases (states in any case) whose hardware address is the MAC
// in its normalised colon form, by address; nothing for an empty file, 1538 for a missing one.
std::vector<rkLease> iscCurrentLeasesOfMAC(const std::string& inLeaseFile, const std::string& inMAC);
// The leases of iscAppendAllLeases in the same order as a reply's list (a count, then each
// lease), each written as it is made: what the list holds at once is the scan of the file.
void iscWriteAllLeases(const std::string& inLeaseFile, qvNetWriter& ioWriter);
// The delegate's getAllLeases: IP version 6 leaves the list as it is.
void iscGetAllLeases(rkISCDHCPServerDelegateCommon& inCommon, std::vector<rkLease>& ioLeases, int inIPVersion);

// The binding states of dhcpd.leases as the scope counts need them, kept between reads. The
// file is read again only when it changed, and a file that only grew (dhcpd appends between its
// rewrites: the same file, every byte the last read took unchanged, as a checksum of them shows)
// is read on from there, its declarations applied over what is kept. Only declarations closed by
// their brace count, the last one of its address winning; one that dhcpd is still writing is read
// whole the next time. The file is read, not mapped: a file cut short meanwhile costs no signal.
class rkISCLeaseStates {
public:
    enum class Read { kNothing, kWhole, kOn };

    // Brings the states up to the file; 1538 when it cannot be opened.
    void refresh(const std::string& inPath);
    // The addresses (host byte order) whose last declaration's binding state is active,
    // reserved or bootp in any letter case, ascending.
    const std::vector<std::uint32_t>& currentAddresses() const { return itsCurrent; }
    // What the last refresh read.
    Read lastRead() const { return itsLastRead; }

private:
    // True when the file's first itsCheckedEnd bytes are still those the checksum was taken of.
    bool readUnchanged(int inFd) const;

    std::string itsPath;
    qvFileIdentity itsIdentity;
    std::uint64_t itsRestOffset = 0;
    // The bytes read so far (whole lines, up to itsCheckedEnd) as one checksum: a change anywhere
    // in them, in place and with the time put back, makes the next read a whole one.
    std::uint64_t itsCheckedEnd = 0;
    std::uint32_t itsChecksum = 0;
    std::unordered_map<std::uint32_t, bool> itsStates;
    std::vector<std::uint32_t> itsCurrent;
    Read itsLastRead = Read::kNothing;
};
