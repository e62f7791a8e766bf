#include "http/qvCurlTransfer.h"

#include "foundation/qvStringUtils.h"
#include "runtime/qvEvent.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::http {

namespace {

// Idle handles kept, each with at most one live connection: enough for the threads of the
// delegates that talk to one host at once, few enough descriptors to matter nowhere else.
constexpr std::size_t kMaxIdlePerKey = 8;
constexpr std::size_t kMaxIdle = 32;
// Below the library's own limit on reusing an idle connection (118 s) and the usual idle limit
// of a cloud front end (60 s), so that a handle rarely holds a connection nobody will take.
constexpr auto kIdleLimit = std::chrono::seconds(55);

std::once_flag gGlobalInit;

struct EasyDeleter {
    void operator()(CURL* inHandle) const { curl_easy_cleanup(inHandle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
    void operator()(curl_slist* inList) const { curl_slist_free_all(inList); }
};

void appendField(std::string& ioKey, const std::string& inField) {
    ioKey += std::to_string(inField.size());
    ioKey += ':';
    ioKey += inField;
}

// What a kept connection must share with a request to carry it: the origin, the proxy with its
// credentials and every certificate option. A connection made without checking the peer, or
// through a proxy, never carries a request that asks otherwise.
std::string connectionKey(const TransferOptions& inOptions) {
    const std::string& theURL = inOptions.url;
    const std::size_t theScheme = theURL.find("://");
    const std::size_t theEnd =
        theScheme == std::string::npos ? std::string::npos : theURL.find_first_of("/?#", theScheme + 3);
    std::string theKey;
    appendField(theKey, qvStringUtils::toLower(theURL.substr(0, theEnd)));
    appendField(theKey, inOptions.proxy);
    appendField(theKey, inOptions.proxyUsername);
    appendField(theKey, inOptions.proxyPassword);
    appendField(theKey, inOptions.caFile);
    appendField(theKey, inOptions.caPath);
    theKey += inOptions.verifyPeer ? 'P' : 'p';
    theKey += inOptions.verifyHost ? 'H' : 'h';
    theKey += inOptions.noRevoke ? 'r' : 'R';
    return theKey;
}

// Easy handles with their kept connections, lent to one transfer at a time: the library does
// not let threads share a connection cache, so each connection stays with its handle, and a
// handle with one thread. TLS sessions and resolved names are shared between all handles, so a
// second thread's first connection to a host resumes the session of the first.
class HandlePool {
public:
    static HandlePool& instance() {
        // Never destroyed: transfers may still run while the process ends.
        static HandlePool* thePool = new HandlePool;
        return *thePool;
    }

    // A handle that carried a request with the same key, newest first, or a new one.
    EasyHandle take(const std::string& inKey) {
        std::vector<EasyHandle> theExpired;
        EasyHandle theHandle;
        {
            std::lock_guard<std::mutex> theLock(itsMutex);
            dropExpired(theExpired);
            for (auto theEntry = itsIdle.rbegin(); theEntry != itsIdle.rend(); ++theEntry) {
                if (theEntry->key != inKey) continue;
                theHandle = std::move(theEntry->handle);
                itsIdle.erase(std::next(theEntry).base());
                break;
            }
        }
        if (theHandle) return theHandle;
        theHandle.reset(curl_easy_init());
        if (theHandle && itsShare) curl_easy_setopt(theHandle.get(), CURLOPT_SHARE, itsShare);
        return theHandle;
    }

    // Back into the pool after its options were reset; the oldest handles go when it is full.
    void give(const std::string& inKey, EasyHandle inHandle) {
        std::vector<EasyHandle> theDropped;
        {
            std::lock_guard<std::mutex> theLock(itsMutex);
            dropExpired(theDropped);
            std::size_t theSameKey = 0;
            for (const Idle& theEntry : itsIdle) theSameKey += theEntry.key == inKey ? 1 : 0;
            for (auto theEntry = itsIdle.begin(); theSameKey >= kMaxIdlePerKey && theEntry != itsIdle.end();) {
                if (theEntry->key != inKey) {
                    ++theEntry;
                    continue;
                }
                theDropped.push_back(std::move(theEntry->handle));
                theEntry = itsIdle.erase(theEntry);
                --theSameKey;
            }
            while (itsIdle.size() >= kMaxIdle) {
                theDropped.push_back(std::move(itsIdle.front().handle));
                itsIdle.pop_front();
            }
            itsIdle.push_back({inKey, std::move(inHandle), std::chrono::steady_clock::now()});
        }
        // Closing connections happens outside the lock.
    }

private:
    struct Idle {
        std::string key;
        EasyHandle handle;
        std::chrono::steady_clock::time_point since;
    };

    HandlePool() : itsShare(curl_share_init()) {
        if (!itsShare) return;
        curl_share_setopt(itsShare, CURLSHOPT_LOCKFUNC, lockShared);
        curl_share_setopt(itsShare, CURLSHOPT_UNLOCKFUNC, unlockShared);
        curl_share_setopt(itsShare, CURLSHOPT_USERDATA, this);
        curl_share_setopt(itsShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(itsShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    // The caller holds itsMutex; the handles are destroyed by the caller after releasing it.
    void dropExpired(std::vector<EasyHandle>& outDropped) {
        const auto theOldest = std::chrono::steady_clock::now() - kIdleLimit;
        while (!itsIdle.empty() && itsIdle.front().since < theOldest) {
            outDropped.push_back(std::move(itsIdle.front().handle));
            itsIdle.pop_front();
        }
    }

    static std::mutex& shareLock(curl_lock_data inData, void* inPool) {
        auto* thePool = static_cast<HandlePool*>(inPool);
        const std::size_t theIndex = static_cast<std::size_t>(inData);
        return thePool->itsShareLocks[theIndex < thePool->itsShareLocks.size() ? theIndex : 0];
    }
    static void lockShared(CURL*, curl_lock_data inData, curl_lock_access, void* inPool) {
        shareLock(inData, inPool).lock();
    }
    static void unlockShared(CURL*, curl_lock_data inData, void* inPool) { shareLock(inData, inPool).unlock(); }

    std::mutex itsMutex;
    // Oldest first.
    std::deque<Idle> itsIdle;
    CURLSH* itsShare;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> itsShareLocks;
};

std::size_t onBody(char* inData, std::size_t inSize, std::size_t inCount, void* inResult) {
    static_cast<TransferResult*>(inResult)->body.append(inData, inSize * inCount);
    return inSize * inCount;
}

// Header lines of every response pass here, those of redirects, of interim 1xx replies and of
// a proxy's CONNECT reply included; each status line starts the map afresh, so the headers of
// the final response remain.
std::size_t onHeader(char* inData, std::size_t inSize, std::size_t inCount, void* inResult) {
    auto* theResult = static_cast<TransferResult*>(inResult);
    std::string_view theLine(inData, inSize * inCount);
    while (!theLine.empty() && (theLine.back() == '\n' || theLine.back() == '\r')) theLine.remove_suffix(1);
    if (qvStringUtils::startsWithNoCase(theLine, "HTTP/")) {
        theResult->headers.clear();
    } else if (const std::size_t theColon = theLine.find(':'); theColon != std::string_view::npos) {
        const std::string theName = qvStringUtils::trim(theLine.substr(0, theColon));
        const std::string theValue = qvStringUtils::trim(theLine.substr(theColon + 1));
        auto [theEntry, theNew] = theResult->headers.emplace(theName, theValue);
        // Repeated fields combine into one list, as HTTP defines them.
        if (!theNew) theEntry->second += ", " + theValue;
    }
    return inSize * inCount;
}

int onProgress(void* inStopEvent, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* theEvent = static_cast<const qvEvent*>(inStopEvent);
    return theEvent && theEvent->isSet() ? 1 : 0;
}

void fail(TransferResult& outResult, CURLcode inCode) {
    outResult.code = static_cast<int>(inCode);
    outResult.error = curl_easy_strerror(inCode);
}

// One transfer on a handle whose options are all at their defaults.
void transfer(CURL* inCurl, const TransferOptions& inOptions, TransferResult& outResult) {
    char theErrorText[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(inCurl, CURLOPT_URL, inOptions.url.c_str());
    curl_easy_setopt(inCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(inCurl, CURLOPT_ERRORBUFFER, theErrorText);
    curl_easy_setopt(inCurl, CURLOPT_MAXCONNECTS, 1L);
    // Only web requests: a URL taken from a reply (a next-page link) must not reach local files
    // or other protocols.
    curl_easy_setopt(inCurl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(inCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    if (inOptions.method == "GET" && !inOptions.sendBody) {
        curl_easy_setopt(inCurl, CURLOPT_HTTPGET, 1L);
    } else if (inOptions.method == "HEAD") {
        curl_easy_setopt(inCurl, CURLOPT_NOBODY, 1L);
    } else {
        if (inOptions.method == "POST")
            curl_easy_setopt(inCurl, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(inCurl, CURLOPT_CUSTOMREQUEST, inOptions.method.c_str());
        if (inOptions.sendBody || inOptions.method == "POST") {
            curl_easy_setopt(inCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(inOptions.body.size()));
            curl_easy_setopt(inCurl, CURLOPT_POSTFIELDS, inOptions.body.data());
        }
    }

    std::unique_ptr<curl_slist, ListDeleter> theHeaders;
    for (const auto& [theName, theValue] : inOptions.headers) {
        // "Name;" is how the library sends a header with an empty value ("Name:" would remove it).
        const std::string theLine = theValue.empty() ? theName + ";" : theName + ": " + theValue;
        curl_slist* theList = curl_slist_append(theHeaders.get(), theLine.c_str());
        if (!theList) return fail(outResult, CURLE_OUT_OF_MEMORY);
        theHeaders.release();
        theHeaders.reset(theList);
    }
    if (theHeaders) curl_easy_setopt(inCurl, CURLOPT_HTTPHEADER, theHeaders.get());

    if (inOptions.useBearer) {
        curl_easy_setopt(inCurl, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
        curl_easy_setopt(inCurl, CURLOPT_XOAUTH2_BEARER, inOptions.bearerToken.c_str());
    }

    if (!inOptions.caFile.empty()) curl_easy_setopt(inCurl, CURLOPT_CAINFO, inOptions.caFile.c_str());
    if (!inOptions.caPath.empty()) curl_easy_setopt(inCurl, CURLOPT_CAPATH, inOptions.caPath.c_str());
    curl_easy_setopt(inCurl, CURLOPT_SSL_VERIFYPEER, inOptions.verifyPeer ? 1L : 0L);
    curl_easy_setopt(inCurl, CURLOPT_SSL_VERIFYHOST, inOptions.verifyHost ? 2L : 0L);
    if (inOptions.noRevoke) curl_easy_setopt(inCurl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));

    if (!inOptions.proxy.empty()) {
        curl_easy_setopt(inCurl, CURLOPT_PROXY, inOptions.proxy.c_str());
        if (!inOptions.proxyUsername.empty()) {
            curl_easy_setopt(inCurl, CURLOPT_PROXYUSERNAME, inOptions.proxyUsername.c_str());
            curl_easy_setopt(inCurl, CURLOPT_PROXYPASSWORD, inOptions.proxyPassword.c_str());
        }
    }

    if (inOptions.connectTimeoutMs > 0) curl_easy_setopt(inCurl, CURLOPT_CONNECTTIMEOUT_MS, inOptions.connectTimeoutMs);
    if (inOptions.timeoutMs > 0) curl_easy_setopt(inCurl, CURLOPT_TIMEOUT_MS, inOptions.timeoutMs);
    if (inOptions.maxRedirects > 0) {
        curl_easy_setopt(inCurl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(inCurl, CURLOPT_MAXREDIRS, inOptions.maxRedirects);
    }
    if (inOptions.stopEvent) {
        curl_easy_setopt(inCurl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(inCurl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(inCurl, CURLOPT_XFERINFODATA, static_cast<void*>(inOptions.stopEvent));
    }

    curl_easy_setopt(inCurl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(inCurl, CURLOPT_WRITEDATA, &outResult);
    curl_easy_setopt(inCurl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(inCurl, CURLOPT_HEADERDATA, &outResult);

    const CURLcode theCode = curl_easy_perform(inCurl);
    outResult.code = static_cast<int>(theCode);
    if (theCode != CURLE_OK) outResult.error = theErrorText[0] ? theErrorText : curl_easy_strerror(theCode);
    long theStatus = 0;
    curl_easy_getinfo(inCurl, CURLINFO_RESPONSE_CODE, &theStatus);
    outResult.status = theStatus;
    char* theURL = nullptr;
    if (curl_easy_getinfo(inCurl, CURLINFO_EFFECTIVE_URL, &theURL) == CURLE_OK && theURL) outResult.effectiveURL = theURL;
}

}  // namespace

TransferResult performTransfer(const TransferOptions& inOptions) {
    std::call_once(gGlobalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    TransferResult theResult;
    HandlePool& thePool = HandlePool::instance();
    const std::string theKey = connectionKey(inOptions);
    EasyHandle theHandle = thePool.take(theKey);
    if (!theHandle) {
        fail(theResult, CURLE_FAILED_INIT);
        return theResult;
    }
    transfer(theHandle.get(), inOptions, theResult);
    // Every option goes back to its default, so nothing of this request (headers, body, method,
    // credentials, certificate options, proxy, or pointers into this call's frame) reaches the
    // next; the connection, the TLS session and the resolved names stay.
    curl_easy_reset(theHandle.get());
    thePool.give(theKey, std::move(theHandle));
    return theResult;
}

}  // namespace qv::http
