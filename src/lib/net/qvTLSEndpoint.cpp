/*
 * Runs TLS over TCP through an OpenSSL BIO chain held in itsChain. A client resolves and connects
 * with the stream endpoint, hands that socket to OpenSSL, completes the handshake and then has the
 * certificate policy judge the peer before connect reports success. A listener holds an accept BIO
 * in the same member, and accept builds a new endpoint with its own chain for a client. The
 * sockets do not block: each loop tries the OpenSSL call first and, when asked to retry, waits in
 * a qvTLSWait that watches the time-out and the stop event. Inner steps throw qvException, which
 * the outer calls turn into result codes through fail.
 */
#include "net/qvTLSEndpoint.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvTimer.h"
#include "net/qvCertificatePolicy.h"
#include "net/qvTCPEndpoint.h"
#include "net/qvTLSPolicy.h"
#include "runtime/qvThread.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

// The wait that every retry loop of the endpoint builds when it starts: the loop's own timer and
// time-out, the stop event, and a reference that keeps the chain alive while the loop runs on it.
class qvTLSWait {
public:
    qvTLSWait(std::int32_t inTimeout, qvEvent* inStopEvent, qvOpenSSL::ConnectionBIO inChain)
        : itsTimeout(inTimeout), itsStopEvent(inStopEvent), itsChain(std::move(inChain)) {}

    // 0: try the OpenSSL call again; 257 stopped, 258 timed out, 261 no descriptor, 516 the
    // wait failed. Waits for what OpenSSL asked for (qvThread select bits).
    std::uint16_t wait(std::uint16_t inWanted) {
        // The limit is checked here, after the caller's attempt, so a time-out of 0 still gives
        // one try of the OpenSSL call and then 258.
        if (itsStopEvent && itsStopEvent->isSet()) return 257;
        if (itsTimeout != -1 && itsTimer.elapsed() >= static_cast<std::uint32_t>(itsTimeout)) return 258;
        return pollSocket(inWanted);
    }

    std::uint16_t pollSocket(std::uint16_t inWanted) {
        // The descriptor is asked of the chain at each wait; for a listener's chain it is the
        // listening socket, for a connection the connected one.
        const int theDescriptor = itsChain ? static_cast<int>(BIO_get_fd(itsChain.get(), nullptr)) : -1;
        if (theDescriptor < 0) return 261;
        return pollDescriptor(theDescriptor, inWanted);
    }

    // One wait on the descriptor and the calling thread's nudge pipe, so that setting the stop
    // event ends it at once rather than at the end of the time-out.
    std::uint16_t pollDescriptor(int inDescriptor, std::uint16_t inWanted) {
        qvThread* theThread = qvThread::getCurrentThread();
        // prepareWait and endWait bracket the select, and the stop event is tested again
        // afterwards because a nudge also ends the select. A result of 0 does not promise a ready
        // socket: a select that ran out of time returns 0 as well, the caller tries once more, and
        // its next wait reports 258.
        if (theThread->prepareWait(itsStopEvent)) return 257;
        std::vector<qvThread::SelectEntry> theList{
            {inDescriptor, static_cast<std::uint16_t>(inWanted | qvThread::kSelectException), 0},
            {theThread->getWaitDescriptor(), qvThread::kSelectRead, 0},
        };
        const int theResult = qvThread::select(theList, static_cast<int>(remaining()));
        theThread->endWait(itsStopEvent);
        if (itsStopEvent && itsStopEvent->isSet()) return 257;
        return theResult == 1 ? 516 : 0;
    }

    // Milliseconds left, -1 for no limit.
    std::int32_t remaining() const {
        if (itsTimeout == -1) return -1;
        const std::uint32_t theElapsed = itsTimer.elapsed();
        // Time can run past the limit between the check in wait and this call. Giving 0 then makes
        // the select return at once; a negative difference would be taken for no limit. With a
        // limit of 5000 and 1200 elapsed the result is 3800.
        if (theElapsed >= static_cast<std::uint32_t>(itsTimeout)) return 0;
        return itsTimeout - static_cast<std::int32_t>(theElapsed);
    }

private:
    // Lives as long as the wait object, so the limit covers all rounds of a loop together and does
    // not start again with each retry.
    qvTimer itsTimer;
    std::int32_t itsTimeout;
    qvEvent* itsStopEvent;
    qvOpenSSL::ConnectionBIO itsChain;
};

namespace {

constexpr const char* kWaitSocketText = "Error waiting on a socket.";

// What is left of a time-out (-1 stays -1); never negative.
std::int32_t remainingOf(std::int32_t inTimeout, const qvTimer& inTimer) {
    if (inTimeout < 0) return -1;
    const std::uint32_t theElapsed = inTimer.elapsed();
    if (theElapsed >= static_cast<std::uint32_t>(inTimeout)) return 0;
    return inTimeout - static_cast<std::int32_t>(theElapsed);
}

// What a BIO that asks for a retry wants to wait for.
std::uint16_t wantedOf(BIO* inBio) {
    std::uint16_t theWanted = 0;
    if (BIO_should_read(inBio)) theWanted |= qvThread::kSelectRead;
    if (BIO_should_write(inBio)) theWanted |= qvThread::kSelectWrite;
    // A BIO can ask for a retry with neither bit set, as in the connect case that clientHandshake
    // lets through; waiting for both directions keeps the select from watching for exceptions
    // alone.
    return theWanted ? theWanted : static_cast<std::uint16_t>(qvThread::kSelectRead | qvThread::kSelectWrite);
}

bool isAddressLiteral(const std::string& inHost) {
    unsigned char theBytes[16];
    return ::inet_pton(AF_INET, inHost.c_str(), theBytes) == 1 || ::inet_pton(AF_INET6, inHost.c_str(), theBytes) == 1;
}

// The host part of an accept name: OpenSSL wants an IPv6 address in brackets (its colons would
// be read as the port's) and "*" for every local address.
std::string listenHost(const qvIPv6& inAddress) {
    if (inAddress.isZero()) return "*";
    if (inAddress.isIPv4()) return inAddress.toString(true);
    return "[" + inAddress.toString(true) + "]";
}

bool setNonBlocking(int inDescriptor) {
    // The present flags are read first and written back with O_NONBLOCK added, since F_SETFL
    // replaces the whole set.
    const int theFlags = ::fcntl(inDescriptor, F_GETFL, 0);
    return theFlags >= 0 && ::fcntl(inDescriptor, F_SETFL, theFlags | O_NONBLOCK) == 0;
}

// The TCP connection under the SSL BIO: the stream endpoint's bounded name lookup and connect,
// whose socket is then handed over to OpenSSL.
class qvTLSSocketConnector : public qvTCPEndpoint {
public:
    using qvTCPEndpoint::qvTCPEndpoint;
    // Gives up ownership of the descriptor. The connector's destructor closes its socket, so the
    // member must be -1 by then or the connection OpenSSL has taken over would be cut.
    int releaseSocket() {
        const int theSocket = itsSocket;
        itsSocket = -1;
        return theSocket;
    }
};

}  // namespace

qvTLSEndpoint::qvTLSEndpoint(std::shared_ptr<qvTLSPolicy> inTLSPolicy, qvEvent* inStopEvent, std::int32_t inTimeout)
    : qvNetEndpoint(inStopEvent, inTimeout), itsTLSPolicy(std::move(inTLSPolicy)) {
    QV_ASSERT(itsTLSPolicy.get());
    itsKind = kKindStream;
    // The mode is read once, here. A later change of the check goes through setCertPolicy or
    // pinCertificate, which replace the object chosen now.
    const std::int32_t theMode = itsTLSPolicy ? itsTLSPolicy->getVerifyMode() : qvTLSLocalPolicy::kVerifyStrict;
    if (theMode == qvTLSLocalPolicy::kVerifyStrict) {
        itsCertPolicy = std::make_shared<CertPolicy_Strict>(itsTLSPolicy);
    } else {
        if (theMode != qvTLSLocalPolicy::kVerifyPermissive) QV_ASSERT_TEXT("false");
        itsCertPolicy = std::make_shared<CertPolicy_Permissive>(itsTLSPolicy);
    }
}

// Used by accept for a client's connection: it takes over a finished chain and shares the
// listener's two policies. The handshake has not run yet, so acceptHandshake must follow before
// any data moves.
qvTLSEndpoint::qvTLSEndpoint(std::shared_ptr<qvTLSPolicy> inTLSPolicy, qvOpenSSL::ConnectionBIO inChain,
                             std::shared_ptr<CertPolicy> inCertPolicy, qvEvent* inStopEvent, std::int32_t inTimeout)
    : qvNetEndpoint(inStopEvent, inTimeout),
      itsTLSPolicy(std::move(inTLSPolicy)),
      itsChain(std::move(inChain)),
      itsCertPolicy(std::move(inCertPolicy)) {
    itsKind = kKindStream;
}

qvTLSEndpoint::~qvTLSEndpoint() { qvTLSEndpoint::close(); }

// The common end of a failed operation: logs, closes if asked, and returns a code that is never 0,
// since an exception carrying 0 becomes 516. A stop or time-out that leaves the endpoint as it is
// gets logged at level 5, the rest at level 0.
std::uint16_t qvTLSEndpoint::fail(const qvException& inException, bool inClose) {
    const std::uint16_t theCode = inException.getCode();
    QV_ASSERT_MSG(theCode != 0, "Throwing no error.");
    // Logged before close, whose own OpenSSL calls work on the same per-thread error queue.
    qvOpenSSL::logErrors();
    const unsigned char theLevel = (!inClose && (theCode == 257 || theCode == 258)) ? 5 : 0;
    logWriteMessage(theLevel, qvMessage("Failing on a secure connection: $e", 'e', std::string(inException.what())));
    if (inClose) close();
    return theCode ? theCode : 516;
}

// ---- Connecting -------------------------------------------------------------------------------

std::uint16_t qvTLSEndpoint::connect(const qvIPv6& inAddress, std::uint16_t inPort) {
    return connectToHost(inAddress.toString(true).c_str(), inPort);
}

// Whatever step fails, the endpoint is closed again and the code returned, so a caller sees either
// 0 with a verified peer or an endpoint without a chain. A null host is treated as an empty name.
std::uint16_t qvTLSEndpoint::connectToHost(const char* inHost, std::uint16_t inPort) {
    if (isOpen()) return 516;
    const std::string theHost(inHost ? inHost : "");
    // The time-out is one limit for the lookup, the TCP connection and the handshake together.
    const qvTimer theTimer;
    try {
        openConnection(theHost, inPort);
        // The opening step has already used part of the limit: with a time-out of 10000 and 3000
        // spent on lookup and connect, the handshake gets 7000. The peer is verified afterwards
        // because its certificate arrives during the handshake.
        clientHandshake(theHost, remainingOf(itsTimeout, theTimer));
        verifyPeer(theHost);
        logWriteMessage(5, qvMessage("Connected a secure connection to \"$h\" using $c.", 'h', theHost, 'c',
                                     qvOpenSSL::cipherDescription(itsChain)));
        return 0;
    } catch (const qvException& theException) {
        return fail(theException, true);
    } catch (const std::exception& theException) {
        return fail(qvException(qvErrorMessage::fromException(theException)), true);
    }
}

void qvTLSEndpoint::openConnection(const qvIPv6& inAddress, std::uint16_t inPort) {
    openConnection(inAddress.toString(true), inPort);
}

// Builds the chain but sends no TLS byte yet. itsChain is assigned once both BIOs are joined, so
// an earlier failure has to release just what it created itself.
void qvTLSEndpoint::openConnection(const std::string& inHost, std::uint16_t inPort) {
    const std::string theTarget = inHost + ":" + std::to_string(inPort);

    // The stream endpoint resolves on a lookup thread and connects without blocking, both within
    // the time-out and the stop event, so that a dead address cannot hold the caller for the
    // kernel's connect time-out.
    int theSocket = -1;
    {
        qvTLSSocketConnector theConnector(itsStopEvent, itsTimeout);
        const std::uint16_t theResult = theConnector.connectToHost(inHost.c_str(), inPort);
        switch (theResult) {
            case 0:
                break;
            case 257:
                throw qvException(257, "Error in BIO_do_connect with $h", 'h', theTarget);
            case 258:  // only the lookup reports a time-out: the name was not resolved in time
            case 518:
                throw qv::ex::UnableToLocateServer(inHost);
            default:
                throw qvException(516, "Error in BIO_do_connect with $h", 'h', theTarget);
        }
        // Address and port are copied while the connector still exists; it is destroyed at the end
        // of this block.
        itsRemoteAddress = theConnector.getRemoteAddress();
        itsRemotePort = theConnector.getRemotePort();
        theSocket = theConnector.releaseSocket();
    }

    // With BIO_CLOSE the socket belongs to the BIO from here on, and freeing the BIO closes it.
    // Only when no BIO came about must the descriptor be closed by hand.
    BIO* theSocketBio = BIO_new_socket(theSocket, BIO_CLOSE);
    if (!theSocketBio) {
        ::close(theSocket);
        throw qvException(516, "Error in BIO_new_connect with $h", 'h', theTarget);
    }
    const std::shared_ptr<SSL_CTX> theContext = itsTLSPolicy->getContext();
    // The 1 selects the client role, so BIO_do_handshake later starts a connect and not an accept.
    BIO* theSSLBio = BIO_new_ssl(theContext.get(), 1);
    if (!theSSLBio) {
        BIO_free(theSocketBio);
        throw qvException(516, "Error in BIO_new_connect with $h", 'h', theTarget);
    }
    // The SSL BIO goes on top: data written to it is encrypted and passed down to the socket BIO,
    // which the push also installs as the session's transport.
    BIO_push(theSSLBio, theSocketBio);
    itsChain = qvOpenSSL::makeConnectionBIO(theSSLBio);
    // Positions left from an earlier connection on this endpoint must not carry over to the new
    // one.
    itsReadCursor = itsReadEnd = 0;
    itsWriteCursor = 0;
    // The certificate policy sees the session twice: here, before the handshake, and again in
    // verifyPeer once the handshake is complete.
    itsCertPolicy->prepare(qvOpenSSL::getSSL(itsChain));
}

// Needs the chain from openConnection. It returns normally only when the handshake is complete;
// every failure leaves as an exception that connectToHost turns into a close.
void qvTLSEndpoint::clientHandshake(const std::string& inHost, std::int32_t inTimeout) {
    SSL* theSSL = qvOpenSSL::getSSL(itsChain);
    // Server name indication carries names only; an address in it is refused by some servers.
    if (!isAddressLiteral(inHost) && SSL_set_tlsext_host_name(theSSL, inHost.c_str()) != 1)
        throw qvException(qvErrorMessage(516, "Failed to set server name indication."));
    const int theSocket = static_cast<int>(BIO_get_fd(itsChain.get(), nullptr));
    // The retry loop below depends on this: on a blocking socket BIO_do_handshake would sit in the
    // kernel, where neither the time-out nor the stop event could end it.
    if (theSocket < 0 || !setNonBlocking(theSocket)) throw qvException(qvErrorMessage(516, "Error while connecting."));

    qvTLSWait theWait(inTimeout, itsStopEvent, itsChain);
    for (;;) {
        if (BIO_do_handshake(itsChain.get()) == 1) return;
        BIO* theChain = itsChain.get();
        if (!BIO_should_retry(theChain)) throw qvException(qvErrorMessage(516, "Error while connecting."));
        // A retry can also be requested for reasons no socket event resolves, such as a callback
        // that wants to be run again. Waiting on the descriptor would not help there, so those end
        // the handshake.
        const bool theIO = BIO_should_read(theChain) || BIO_should_write(theChain) ||
                           (BIO_should_io_special(theChain) && BIO_get_retry_reason(theChain) == BIO_RR_CONNECT);
        if (!theIO) throw qvException(qvErrorMessage(516, "Error after connecting."));
        const std::uint16_t theResult = theWait.wait(wantedOf(theChain));
        if (theResult != 0) throw qvException(qvErrorMessage(theResult, kWaitSocketText));
    }
}

void qvTLSEndpoint::verifyPeer(const std::string& inHost) {
    SSL* theSSL = qvOpenSSL::getSSL(itsChain);
    // SSL_get1_peer_certificate returns a reference of our own, which the Certificate holder keeps
    // until the policy has finished with it.
    const qvOpenSSL::Certificate theCertificate(SSL_get1_peer_certificate(theSSL));
    const std::uint16_t theResult = itsCertPolicy->verify(theSSL, theCertificate.get(), inHost);
    if (theResult != 0) throw qvException(qvErrorMessage(theResult, "Failed to verify the presented certificate."));
}

// Works on the session in the present chain, so it belongs after openConnection and before the
// handshake that negotiates the cipher. OpenSSL applies this list to TLS 1.2 and below; the TLS
// 1.3 suites are set separately. A refused list is thrown, not returned as a code.
void qvTLSEndpoint::setCipherList(const std::string& inCipherList) {
    if (SSL_set_cipher_list(qvOpenSSL::getSSL(itsChain), inCipherList.c_str()) != 1)
        throw qvException(qvErrorMessage(516, "Failed to cipher list."));
}

// Local sockets are not offered over TLS; both local calls refuse with 517 and change nothing.
std::uint16_t qvTLSEndpoint::connectLocal(const char*) { return 517; }

std::uint16_t qvTLSEndpoint::startListenLocal(const char*) { return 517; }

bool qvTLSEndpoint::setRemoteAddress(const qvIPv6&) { return false; }

// True from the moment openConnection has built the chain, so before the handshake and the peer
// check too. A listener is not open in this sense, because an accept BIO carries no SSL. A
// shutdown notification sent or received also makes the answer false, although the chain is still
// held.
bool qvTLSEndpoint::isOpen() const {
    if (!itsChain) return false;
    SSL* theSSL = nullptr;
    BIO_get_ssl(itsChain.get(), &theSSL);
    return theSSL && SSL_get_shutdown(theSSL) == 0;
}

qvNetEndpoint* qvTLSEndpoint::newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) {
    return new qvTLSEndpoint(itsTLSPolicy, inStopEvent, inTimeout);
}

// ---- Reading and writing ----------------------------------------------------------------------

std::uint16_t qvTLSEndpoint::netRead(void* outBuffer, std::uint32_t& ioLength) {
    const std::uint32_t theWanted = ioLength;
    ioLength = 0;
    if (!isOpen()) return 515;
    const int theCount = static_cast<int>(std::min<std::uint32_t>(theWanted, INT_MAX));
    qvTLSWait theWait(itsTimeout, itsStopEvent, itsChain);
    for (;;) {
        BIO* theChain = itsChain.get();
        const int theRead = BIO_read(theChain, outBuffer, theCount);
        if (theRead > 0) {
            ioLength = static_cast<std::uint32_t>(theRead);
            return 0;
        }
        if (theRead < -1) {
            QV_ASSERT_TEXT("Should not happen");
            return 516;
        }
        // Without a retry request, 0 means the stream has ended (514) and -1 that it failed (516).
        if (!BIO_should_retry(theChain)) return theRead == 0 ? 514 : 516;
        // Either direction is accepted, as TLS may have to send a record of its own before it can
        // deliver data.
        if (!BIO_should_read(theChain) && !BIO_should_write(theChain)) return 261;
        const std::uint16_t theResult = theWait.wait(wantedOf(theChain));
        if (theResult != 0) return theResult;
    }
}

// Returns 0 only when all bytes were taken; a length of 0 succeeds at once on an open endpoint.
// After an error part of the data may already be out and the amount is not reported, so a caller
// cannot simply send the block again.
std::uint16_t qvTLSEndpoint::netWrite(const void* inData, std::uint32_t inLength) {
    if (!isOpen()) return 515;
    logPrintf(6, "qvTLSEndpoint::netWrite - writing %i bytes", inLength);
    const auto* theData = static_cast<const std::uint8_t*>(inData);
    std::uint32_t theRemaining = inLength;
    qvTLSWait theWait(itsTimeout, itsStopEvent, itsChain);
    while (theRemaining > 0) {
        BIO* theChain = itsChain.get();
        // BIO_write counts in int. Of 3000000000 bytes the first call offers 2147483647; if all
        // are taken, 852516353 remain for the next round.
        const int theCount = static_cast<int>(std::min<std::uint32_t>(theRemaining, INT_MAX));
        const int theWritten = BIO_write(theChain, theData, theCount);
        logPrintf(6, "qvTLSEndpoint::netWrite - bytes to write %i, bytes written %i", theRemaining, theWritten);
        if (theWritten < -1) {
            QV_ASSERT_TEXT("Should not happen");
            return 516;
        }
        if (theWritten > 0) {
            // Progress: the rest goes out at once; only a retry request waits.
            theData += theWritten;
            theRemaining -= static_cast<std::uint32_t>(theWritten);
            continue;
        }
        if (!BIO_should_retry(theChain)) return theWritten == 0 ? 514 : 516;
        if (!BIO_should_read(theChain) && !BIO_should_write(theChain)) return 516;
        // OpenSSL wants the same bytes offered again after the wait.
        const std::uint16_t theResult = theWait.wait(wantedOf(theChain));
        if (theResult != 0) {
            logPrintf(5, "qvTLSEndpoint::netWrite - error %x04 ", theResult);
            return theResult;
        }
    }
    return 0;
}

// ---- Closing ----------------------------------------------------------------------------------

std::uint16_t qvTLSEndpoint::close() {
    // Built before the move below, as it copies the chain reference; from an emptied itsChain it
    // would find no descriptor and every wait would give 261.
    qvTLSWait theWait(itsTimeout, itsStopEvent, itsChain);
    // The member is emptied first, so isOpen is false during the shutdown and a second close, such
    // as the destructor's, finds nothing to do. The chain itself is released when the local
    // references go.
    const qvOpenSSL::ConnectionBIO theChain = std::move(itsChain);
    itsChain.reset();
    itsReadCursor = itsReadEnd = 0;
    itsWriteCursor = 0;
    if (!theChain) return 0;
    SSL* theSSL = nullptr;
    BIO_get_ssl(theChain.get(), &theSSL);
    // A listener ends here: there is no session to shut down, and dropping the last reference to
    // the accept BIO closes the port.
    if (!theSSL) return 0;
    // A session whose handshake never finished has nothing to shut down.
    if (!SSL_is_init_finished(theSSL)) return 0;

    try {
        for (;;) {
            const int theResult = SSL_shutdown(theSSL);
            // SSL_shutdown gives 1 once both sides' notifications have been exchanged.
            if (theResult == 1) return 0;
            const int theError = SSL_get_error(theSSL, theResult);
            if (theError == SSL_ERROR_WANT_READ || theError == SSL_ERROR_WANT_WRITE) {
                const std::uint16_t theWaited = theWait.wait(theError == SSL_ERROR_WANT_READ ? qvThread::kSelectRead
                                                                                             : qvThread::kSelectWrite);
                if (theWaited != 0) throw qvException(qvErrorMessage(theWaited, kWaitSocketText));
                continue;
            }
            if (theError == SSL_ERROR_SYSCALL) {
                // The peer is gone or never answers with its own notification; ours is out.
                logText(6, "Secure connection was closed without receiving a shutdown notification.");
                SSL_set_shutdown(theSSL, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
                return 0;
            }
            if (theResult < 0)
                throw qvException(516, "Fatal error when closing the connection. ($x)", 'x', std::to_string(theError));
            throw qvException(516, "Error when closing the connection. ($x)", 'x', std::to_string(theError));
        }
    } catch (const qvException& theException) {
        // Marks both directions as finished, so that freeing the session does not treat it as one
        // that broke off without a shutdown.
        SSL_set_shutdown(theSSL, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        // Must not ask fail to close: this is close itself, and itsChain is already empty.
        return fail(theException, false);
    }
}

// ---- Listening and accepting ------------------------------------------------------------------

std::uint16_t qvTLSEndpoint::startListen(std::uint16_t inPort, const qvIPv6& inAddress) {
    if (isOpen()) return 516;
    try {
        // Releases an earlier listener before binding, so that the same port can be taken again.
        itsChain.reset();
        BIO* theAccept = BIO_new(BIO_s_accept());
        if (!theAccept) throw qvException(qvErrorMessage(516, "Error binding a port."));
        itsChain = qvOpenSSL::makeConnectionBIO(theAccept);
        // Makes a later BIO_do_accept return with a retry request when nobody is connecting, which
        // is what lets accept limit its wait.
        BIO_set_nbio_accept(theAccept, 1);
        // For port 4433 the name is "*:4433" with the zero address and "[::1]:4433" with the IPv6
        // loopback.
        const std::string theName = listenHost(inAddress) + ":" + std::to_string(inPort);
        BIO_set_accept_name(theAccept, theName.c_str());
        // The first BIO_do_accept on an accept BIO only creates, binds and listens; the calls in
        // accept are the ones that take connections.
        if (BIO_do_accept(theAccept) < 1) throw qvException(qvErrorMessage(516, "Error binding a port."));
        itsLocalPort = inPort;
        itsLocalAddress = inAddress;
        logWriteMessage(5, qvMessage("Listening for secure connection on \"$p\"", 'p', theName));
        return 0;
    } catch (const qvException& theException) {
        return fail(theException, true);
    }
}

// Takes one client and runs its handshake on the calling thread. The handshake has a time-out of
// its own: with 15000, a client arriving after 14000 still gets the full 15000. A non-null result
// may be a closed endpoint, so the caller has to ask isOpen before using it.
qvNetEndpoint* qvTLSEndpoint::accept() {
    BIO* theAccept = itsChain ? BIO_find_type(itsChain.get(), BIO_TYPE_ACCEPT) : nullptr;
    if (!theAccept) {
        QV_ASSERT_MSG(false, "Incorrect usage of \"accept\".");
        return nullptr;
    }
    try {
        qvTLSWait theWait(itsTimeout, itsStopEvent, itsChain);
        for (;;) {
            if (BIO_do_accept(theAccept) > 0) {
                // BIO_do_accept hangs the new connection's BIO below the accept BIO. Taking it off
                // hands it to this method, and the accept BIO is free to take the next client.
                BIO* theClient = BIO_pop(theAccept);
                const int theSocket = theClient ? static_cast<int>(BIO_get_fd(theClient, nullptr)) : -1;
                // The handshake waits with the time-out, so the new socket must not block.
                if (theSocket < 0 || !setNonBlocking(theSocket)) {
                    BIO_free_all(theClient);
                    throw qvException(qvErrorMessage(516, "Error accepting a connection."));
                }
                // As every stream endpoint of ours: no reply's last record waits for an ack.
                const int theOne = 1;
                ::setsockopt(theSocket, IPPROTO_TCP, TCP_NODELAY, &theOne, sizeof theOne);
                SSL* theSSL = itsTLSPolicy->newSSL();
                if (!theSSL) {
                    BIO_free_all(theClient);
                    throw qvException(qvErrorMessage(516, "Error accepting a connection."));
                }
                // One BIO serves both directions and SSL_set_bio takes over its single reference.
                // From here SSL_free releases the socket as well, so the later error path no
                // longer frees theClient.
                SSL_set_bio(theSSL, theClient, theClient);
                BIO* theSSLBio = BIO_new(BIO_f_ssl());
                if (!theSSLBio) {
                    SSL_free(theSSL);
                    throw qvException(qvErrorMessage(516, "Error accepting a connection."));
                }
                qvOpenSSL::ConnectionBIO theChain = qvOpenSSL::makeConnectionBIO(theSSLBio);
                // BIO_CLOSE ties the session to the SSL BIO: releasing the chain frees the session
                // and with it the socket.
                BIO_set_ssl(theSSLBio, theSSL, BIO_CLOSE);
                auto* theEndpoint =
                    new qvTLSEndpoint(itsTLSPolicy, std::move(theChain), itsCertPolicy, itsStopEvent, itsTimeout);
                // A failed handshake has been logged and left the new endpoint closed.
                theEndpoint->acceptHandshake();
                logText(5, "Accepted a secure connection.");
                return theEndpoint;
            }
            if (!BIO_should_retry(theAccept)) throw qvException(qvErrorMessage(516, "Error accepting a connection."));
            // A listening socket becomes readable when a connection is waiting to be accepted.
            const std::uint16_t theResult = theWait.wait(qvThread::kSelectRead);
            if (theResult != 0) throw qvException(qvErrorMessage(theResult, "Error waiting to accept a connection."));
        }
    } catch (const qvException& theException) {
        // Nobody connecting within the time-out, or a stop, ends this accept only; the port stays
        // open for the next one.
        const std::uint16_t theCode = theException.getCode();
        fail(theException, theCode != 257 && theCode != 258);
        return nullptr;
    }
}

// Runs on the new endpoint, not on the listener, so a failure closes this client's connection and
// leaves the port alone.
std::uint16_t qvTLSEndpoint::acceptHandshake() {
    try {
        SSL* theSSL = qvOpenSSL::getSSL(itsChain);
        // SSL_accept is called on the session directly and not through the SSL BIO, so the retry
        // flags appear on the socket BIO at the bottom of the chain. That is the one to ask.
        BIO* theSocket = BIO_find_type(itsChain.get(), BIO_TYPE_SOURCE_SINK);
        qvTLSWait theWait(itsTimeout, itsStopEvent, itsChain);
        for (;;) {
            const int theResult = SSL_accept(theSSL);
            if (theResult == 1) return 0;
            // A 0 means the handshake was ended in an orderly way without success; only a negative
            // result can be a request to wait.
            if (theResult >= 0) throw qvException(qvErrorMessage(516, "Error when doing a handshake."));
            if (!theSocket || !BIO_should_retry(theSocket))
                throw qvException(qvErrorMessage(516, "Unexpected error waiting for a handshake."));
            const std::uint16_t theWaited = theWait.wait(wantedOf(theSocket));
            if (theWaited != 0) throw qvException(qvErrorMessage(theWaited, "Error waiting for a handshake."));
        }
    } catch (const qvException& theException) {
        return fail(theException, true);
    }
}

// ---- Certificate policy -----------------------------------------------------------------------

void qvTLSEndpoint::pinCertificate(const std::string& inPEM) {
    const qvOpenSSL::MemoryBIO theBio(BIO_new_mem_buf(inPEM.data(), static_cast<int>(inPEM.size())));
    X509* theCertificate = theBio ? PEM_read_bio_X509(theBio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!theCertificate) {
        qvOpenSSL::logErrors();
        throw qvException(qvErrorMessage(516, "Failed to verify certificate in $m: $e", 'm',
                                         std::string(CertPolicy_SelfSigned::kModeName), 'e',
                                         std::string("Failed to parse a certificate for pinning.")));
    }
    // An X509 is released with X509_free, not delete, hence the explicit deleter.
    std::shared_ptr<X509> thePinned(theCertificate, X509_free);
    setCertPolicy(std::make_shared<CertPolicy_SelfSigned>(itsTLSPolicy, std::move(thePinned)));
}

void qvTLSEndpoint::setCertPolicy(std::shared_ptr<CertPolicy> inCertPolicy) {
    if (isOpen()) throw qvException(261, "Tried to change the secure connection policy on an open connection.");
    // Drops a chain left from a connection that has ended. A listener is not open either, so its
    // port is closed here too: set the policy before startListen.
    itsChain.reset();
    itsCertPolicy = std::move(inCertPolicy);
}
