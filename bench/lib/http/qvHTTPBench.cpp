// Both HTTP paths beside curl against the same loopback servers (written with the codec's
// server side): 10,000 GETs of a 1 KiB reply over one kept TLS connection, and a 100 MiB reply
// in 4 KiB chunks read with the request helper's limit; 1,000 HTTPS GETs through the libcurl
// REST client beside one curl process keeping its connection and one opening a new connection
// for each. Each comparison runs in the same process, so the ratios compare like with like.

#include "http/qvCprClient.h"
#include "http/qvHTTP.h"
#include "http/qvHTTPRequests.h"
#include "net/qvTCPEndpoint.h"
#include "net/qvTLSEndpoint.h"
#include "net/qvTLSPolicy.h"
#include "runtime/qvThread.h"
#include "support/qvCountingServer.h"

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr int kGets = 10000;
// The servers send exactly this many bytes and the client benchmarks compare against it, so a cut
// reply is reported and not timed as a fast one.
constexpr std::uint32_t kReplySize = 1024;
// A whole multiple of kChunkSize, 25,600 chunks; the loop that builds the body adds full chunks
// only and relies on this.
constexpr std::uint32_t kBigSize = 100u * 1024 * 1024;
constexpr std::uint32_t kChunkSize = 4096;

// The comma expression runs the registration while the program's globals are initialised, before
// any benchmark starts; the bool exists just to give it a place.
const bool kMainRegistered = (qvThread::registerMainThread(), true);

// Binds to port 0, for which the system picks an unused port, then reads the choice back with
// getsockname. The socket is closed before the return, so that the caller can open its own
// listener on that number.
std::uint16_t freePort() {
    const int theSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(theSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress);
    socklen_t theLength = sizeof theAddress;
    ::getsockname(theSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength);
    ::close(theSocket);
    return ntohs(theAddress.sin_port);
}

// A status other than zero becomes an exception, so a failed openssl or curl command ends the work
// instead of giving a meaningless time.
void run(const std::string& inCommand) {
    if (std::system(inCommand.c_str()) != 0) throw std::runtime_error("failed: " + inCommand);
}

// Serves every request of one connection until the client goes: 1 KiB for anything but /big,
// the prepared chunked body for /big.
void serveConnection(std::unique_ptr<qvNetEndpoint> inConnection, const std::string* inBig) {
    // Made once per connection, so that building the body is not part of each reply.
    const std::string theSmall(kReplySize, 's');
    try {
        // The one way out is an exception from reading or writing. The connection is owned by this
        // function and goes when it returns.
        for (;;) {
            // A new codec object for each request, all on the same connection, which stays open
            // between them.
            qvHTTP theHTTP(inConnection.get());
            qvHTTPResponse theRequest;
            theHTTP.readMessage(theRequest, 0);
            // Head and body in one flush: a head sent alone would wait for the client's delayed
            // acknowledgement before the body could follow.
            theHTTP.writeStatusLine(200, "");
            if (theRequest.itsURI == "/big") {
                theHTTP.writeHeaders({{"Transfer-Encoding", "chunked"}});
                // The prepared body already carries its chunk sizes and end mark, so it is sent as
                // it stands.
                theHTTP.writeData(inBig->data(), static_cast<std::uint32_t>(inBig->size()));
            } else {
                // On a connection that stays open the length is what tells the client where the
                // reply ends.
                theHTTP.writeHeaders({{"Content-Length", std::to_string(kReplySize)}, {"Content-Type", "text/plain"}});
                theHTTP.writeData(theSmall.data(), kReplySize);
            }
            theHTTP.flush();
        }
    } catch (const std::exception&) {
        // The client closed the connection.
    }
}

// Owns the certificates, the large body and two listeners on loopback, one TLS and one plain. The
// constructor makes everything the threads use before it starts them, and the detached threads
// keep pointers into the object, so it has to outlive them.
class Servers {
public:
    Servers() {
        char theTemplate[] = "/tmp/qv-http-bench-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and is read only afterwards.
        if (!::mkdtemp(theTemplate)) throw std::runtime_error("mkdtemp");
        itsDirectory = theTemplate;
        // Put before each command because every std::system call starts its own shell, and a
        // change of directory does not carry over to the next.
        const std::string theIn = "cd '" + itsDirectory + "' && ";
        // A self-signed authority made for this run. It signs the server certificate below, and
        // clients are given ca.pem as their trust.
        run(theIn + "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
                    " -days 2 -subj '/CN=Bench CA' -addext basicConstraints=critical,CA:TRUE >/dev/null 2>&1");
        run(theIn + "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout leaf.key -out leaf.csr"
                    " -subj '/CN=localhost' >/dev/null 2>&1");
        // The certificate names localhost, so TLS clients must use that host name; tlsURL does,
        // while plainURL can use the address.
        run(theIn + "printf 'subjectAltName=DNS:localhost\\n' > leaf.ext && openssl x509 -req -in leaf.csr -CA ca.pem"
                    " -CAkey ca.key -CAcreateserial -days 2 -extfile leaf.ext -out leaf.pem >/dev/null 2>&1");
        // Each round adds the size in hexadecimal, the data and a line end: "1000\r\n", 4,096
        // bytes, "\r\n", 4,104 in all. With the end mark the body comes to 105,062,405 bytes, for
        // 104,857,600 of data.
        for (std::uint32_t theDone = 0; theDone < kBigSize; theDone += kChunkSize) {
            char theSize[16];
            std::snprintf(theSize, sizeof theSize, "%x\r\n", kChunkSize);
            itsBig += theSize;
            itsBig.append(kChunkSize, 'b');
            itsBig += "\r\n";
        }
        // A chunk of size zero and an empty line end a chunked body; without them the client would
        // go on waiting for more.
        itsBig += "0\r\n\r\n";

        // The policies name files that the openssl commands above create, so they can only come
        // after them.
        itsServerPolicy = std::make_shared<qvTLSServerPolicy>(itsDirectory + "/leaf.pem", itsDirectory + "/leaf.key");
        itsClientPolicy = std::make_shared<qvTLSLocalPolicy>(qvTLSLocalPolicy::kVerifyStrict, caFile());
        itsTLSPort = freePort();
        itsTLSListener = std::make_unique<qvTLSEndpoint>(itsServerPolicy, nullptr, -1);
        if (itsTLSListener->startListen(itsTLSPort, qvIPv6("127.0.0.1")) != 0) throw std::runtime_error("TLS listen");
        itsPlainPort = freePort();
        itsPlainListener = std::make_unique<qvTCPEndpoint>(nullptr, -1);
        if (itsPlainListener->startListen(itsPlainPort, qvIPv6("127.0.0.1")) != 0) throw std::runtime_error("listen");
        // The casts give both pointers the common base type, which a braced list needs for its
        // elements.
        for (qvNetEndpoint* theListener : {static_cast<qvNetEndpoint*>(itsTLSListener.get()), static_cast<qvNetEndpoint*>(itsPlainListener.get())}) {
            // The listener pointer is captured by value because the loop variable is gone once the
            // loop moves on, while the thread keeps running.
            std::thread([theListener, this] {
                for (;;) {
                    std::unique_ptr<qvNetEndpoint> theConnection(theListener->accept());
                    // A null or closed connection is dropped and accepting goes on. Otherwise a
                    // thread of its own takes over the ownership. The large body is passed by
                    // address, since std::thread copies its arguments and would copy 100 MiB per
                    // connection.
                    if (theConnection && theConnection->isOpen())
                        std::thread(serveConnection, std::move(theConnection), &itsBig).detach();
                }
            }).detach();
        }
    }
    std::string caFile() const { return itsDirectory + "/ca.pem"; }
    std::string leafFile() const { return itsDirectory + "/leaf.pem"; }
    std::string leafKeyFile() const { return itsDirectory + "/leaf.key"; }
    std::string tlsURL(const std::string& inPath) const { return "https://localhost:" + std::to_string(itsTLSPort) + inPath; }
    std::string plainURL(const std::string& inPath) const { return "http://127.0.0.1:" + std::to_string(itsPlainPort) + inPath; }
    const std::shared_ptr<qvTLSLocalPolicy>& clientPolicy() const { return itsClientPolicy; }

private:
    std::string itsDirectory;
    // Filled in the constructor before any thread starts and only read after that, so the
    // connection threads share it without a lock.
    std::string itsBig;
    std::shared_ptr<qvTLSServerPolicy> itsServerPolicy;
    std::shared_ptr<qvTLSLocalPolicy> itsClientPolicy;
    std::uint16_t itsTLSPort = 0;
    std::uint16_t itsPlainPort = 0;
    std::unique_ptr<qvTLSEndpoint> itsTLSListener;
    std::unique_ptr<qvTCPEndpoint> itsPlainListener;
};

// Never destroyed: the server threads run until the process ends.
Servers& servers() {
    // The first caller pays for the certificates and the large body. Each benchmark calls this
    // before its timed loop.
    static Servers* theServers = new Servers;
    return *theServers;
}

void BM_KeptTLSGets_Requests(benchmark::State& ioState) {
    Servers& theServers = servers();
    double theSlowest = 0;
    int theSlow = 0;
    for (auto _ : ioState) {
        // Made inside the loop, so each iteration pays for its own setup, as each curl process
        // does.
        qvHTTPRequests theRequests(theServers.clientPolicy(), nullptr, 10000);
        for (int i = 1; i <= kGets; ++i) {
            const auto theStart = std::chrono::steady_clock::now();
            const qvHTTPResponse theResponse =
                theRequests.sendRequest(qvHTTPMethod::kGet, theServers.tlsURL("/r/" + std::to_string(i)), {}, {}, "", true, false);
            if (theResponse.itsLength != kReplySize) ioState.SkipWithError("short reply");
            const double theMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - theStart).count();
            // The maximum over all iterations, not an average per iteration.
            theSlowest = std::max(theSlowest, theMs);
            // Counts single stalls that the mean would hide: one request of 40 ms among 10,000
            // adds just 0.004 ms to the average.
            if (theMs > 10) ++theSlow;
        }
    }
    ioState.counters["slowest_ms"] = theSlowest;
    ioState.counters["over_10ms"] = theSlow;
    ioState.counters["requests/s"] = benchmark::Counter(static_cast<double>(kGets) * ioState.iterations(), benchmark::Counter::kIsRate);
}
// Wall time is needed because much of a request is spent waiting for the server's threads, which
// the calling thread's CPU time leaves out.
BENCHMARK(BM_KeptTLSGets_Requests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_KeptTLSGets_Curl(benchmark::State& ioState) {
    Servers& theServers = servers();
    // curl expands [1-10000] itself, so one process makes all the requests and can keep its
    // connection. The quotes stop the shell from reading the brackets as a file pattern.
    const std::string theCommand = "curl -s --cacert '" + theServers.caFile() + "' '" +
                                   theServers.tlsURL("/r/[1-" + std::to_string(kGets) + "]") + "' > /dev/null";
    for (auto _ : ioState) run(theCommand);
    ioState.counters["requests/s"] = benchmark::Counter(static_cast<double>(kGets) * ioState.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeptTLSGets_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double secondsOf(const std::function<void()>& inWork) {
    const auto theStart = std::chrono::steady_clock::now();
    inWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
}

// The cloud clients' path: every request one transfer of the REST client.
void BM_RestClientTLSGets(benchmark::State& ioState) {
    constexpr int kRestGets = 1000;
    Servers& theServers = servers();
    // Never destroyed, like the other servers. Straight on OpenSSL with TCP_NODELAY: a new
    // connection costs the client's handshake, not the server's session tickets waiting for the
    // client's delayed acknowledgement.
    static qvtest::CountingServer* theServer =
        new qvtest::CountingServer(theServers.leafFile(), theServers.leafKeyFile(), std::string(kReplySize, 's'), false);
    // One client serves all iterations, so its construction is not in the measured time.
    qv::http::CprClient theClient("");
    theClient.setCAFileOverride(theServers.caFile());
    const std::string theURLs = theServer->url("/r/[1-" + std::to_string(kRestGets) + "]", "localhost");
    const std::string theKept = "curl -s --cacert '" + theServers.caFile() + "' '" + theURLs + "' > /dev/null";
    const std::string theNew =
        "curl -s -H 'Connection: close' --cacert '" + theServers.caFile() + "' '" + theURLs + "' > /dev/null";
    double theOurs = 0, theCurlKept = 0, theCurlNew = 0;
    // Each iteration runs the three ways one after the other, so that a change in the machine's
    // load tends to touch all of them and not just one.
    for (auto _ : ioState) {
        const double theSeconds = secondsOf([&] {
            qv::http::Request theRequest;
            for (int i = 1; i <= kRestGets; ++i) {
                theRequest.url = theServer->url("/r/" + std::to_string(i), "localhost");
                if (theClient.get(theRequest).body.size() != kReplySize) ioState.SkipWithError("short reply");
            }
        });
        // Only the REST client's time becomes the benchmark's own time, which UseManualTime below
        // makes it report. The curl runs appear in the counters alone.
        ioState.SetIterationTime(theSeconds);
        theOurs += theSeconds;
        theCurlKept += secondsOf([&] { run(theKept); });
        theCurlNew += secondsOf([&] { run(theNew); });
    }
    const double theRuns = static_cast<double>(ioState.iterations());
    // Averages per iteration, each for 1,000 requests. The ratios further down divide the totals,
    // which gives the same as dividing the averages: 0.5 s against 1 s is 0.5.
    ioState.counters["ours_s"] = theOurs / theRuns;
    ioState.counters["curl_kept_s"] = theCurlKept / theRuns;
    ioState.counters["curl_new_s"] = theCurlNew / theRuns;
    // Below 1: ours is faster.
    ioState.counters["ratio_ours_to_curl_kept"] = theOurs / theCurlKept;
    ioState.counters["ratio_ours_to_curl_new"] = theOurs / theCurlNew;
}
BENCHMARK(BM_RestClientTLSGets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ChunkedReply_Requests(benchmark::State& ioState) {
    Servers& theServers = servers();
    // Made outside the loop, so unlike in the kept TLS benchmark its setup is not timed.
    qvHTTPRequests theRequests(theServers.clientPolicy(), nullptr, 10000);
    for (auto _ : ioState) {
        const qvHTTPResponse theResponse =
            theRequests.sendRequest(qvHTTPMethod::kGet, theServers.plainURL("/big"), {}, {}, "", true, false);
        // The length is checked against the data alone, without the chunk sizes and line ends that
        // travel with it.
        if (theResponse.itsLength != kBigSize) ioState.SkipWithError("short reply");
    }
    ioState.SetBytesProcessed(static_cast<std::int64_t>(kBigSize) * ioState.iterations());
}
BENCHMARK(BM_ChunkedReply_Requests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ChunkedReply_Curl(benchmark::State& ioState) {
    Servers& theServers = servers();
    const std::string theCommand = "curl -s -o /dev/null '" + theServers.plainURL("/big") + "'";
    for (auto _ : ioState) run(theCommand);
    // Counts the same data bytes as the benchmark above, so the two rates can be compared
    // directly. Here the time also holds the start of a shell and of curl.
    ioState.SetBytesProcessed(static_cast<std::int64_t>(kBigSize) * ioState.iterations());
}
BENCHMARK(BM_ChunkedReply_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
