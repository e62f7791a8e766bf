#pragma once
// Turning the host texts of requests and preferences into addresses: splitting "host:port" texts
// (with the bracketed IPv6 form), checking host names, resolving a name to all its addresses and
// an address back to its name. The system resolver blocks without a limit and cannot be
// interrupted, so every lookup runs on a short-lived qvLookupThread while the caller waits for
// that thread's end together with a stop event; when the stop event fires first, the lookup
// thread is cancelled and joined and the caller's lists stay untouched.

#include "foundation/qvIPv6.h"
#include "runtime/qvThread.h"

#include <cstdint>
#include <string>
#include <vector>

class qvEvent;

// One lookup. Forward: a host text and an address list; reverse: a set address and a name list.
// The object lives on the caller's stack for the duration of one lookup; the lists belong to the
// caller and are written only when the lookup succeeds.
class qvLookupThread : public qvThread {
public:
    // A forward lookup of the host into outAddresses (the text is not owned).
    qvLookupThread(const char* inHost, std::vector<qvIPv6>* outAddresses);
    // A reverse lookup of the address into outHostNames.
    qvLookupThread(const qvIPv6& inAddress, std::vector<std::string>* outHostNames);
    ~qvLookupThread() override;

protected:
    void run() override;

private:
    const char* itsHost = nullptr;
    qvIPv6 itsAddress;
    std::vector<std::string>* itsHostNames = nullptr;
    std::vector<qvIPv6>* itsAddresses = nullptr;
};

namespace qvNameLookuper {

// The port of the central server's reverse connections and the default of server texts.
constexpr std::uint16_t kDefaultServerPort = 1231;

// Splits "host", "host:port", "[v6]" and "[v6]:port". ioPort is written only when the text
// carries a port, so the caller presets the default. An unbracketed IPv6 address is a host as a
// whole. False for a malformed text (a bad port, a bracket followed by anything but ':', a text
// with two colons that is no address).
bool parseHostPort(const std::string& inText, std::string& outHost, std::uint16_t& ioPort);

// Checks and splits a server entry: the server text (host with an optional port), an optional
// address text and an optional second name that is only checked. A host that is no address
// comes back absolute (with a final dot). Throws qvException 2049 on malformed input.
void splitHostAndPort(const std::string& inServer, const std::string& inAddress, const std::string& inSecondName,
                      std::uint16_t inDefaultPort, std::string& outHost, qvIPv6& outAddress, std::uint16_t& outPort);

// Resolves the host: an address text is appended to ioAddresses, a name replaces the list's
// content with its addresses. Throws 518 for an empty or unresolvable host (and, with
// inRequireFQDN, for a name without a dot) and 257 when the stop event is set.
void getAddresses(const std::string& inHost, std::vector<qvIPv6>& ioAddresses, qvEvent* inStopEvent,
                  bool inRequireFQDN);
// The same into a new list, with the calling thread's stop event and no FQDN rule.
std::vector<qvIPv6> getAddresses(const std::string& inHost);

// The forward lookup on a lookup thread; throws the lookup's error, or 257 when the calling
// thread has been asked to stop. Returns quietly when inStopEvent ended the wait.
void lookupAddresses(const std::string& inHost, std::vector<qvIPv6>& outAddresses, qvEvent* inStopEvent);
// The reverse lookup on a lookup thread; an unset address does nothing. Throws 516 with the
// lookup message when the address has no registered name.
void getHostNames(const qvIPv6& inAddress, std::vector<std::string>& outHostNames, qvEvent* inStopEvent);

// Whether a text is an address literal: a dotted IPv4 address or an IPv6 text with ':'.
bool isAddressText(const std::string& inText);
// A host or domain name by the name recogniser: letters, digits, '_', '/', '-', labels of at
// most 63 characters; a final dot is allowed, the empty text and "." are not.
bool isHostName(const std::string& inText);

}  // namespace qvNameLookuper
