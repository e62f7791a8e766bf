#pragma once
// The endpoint whose bytes travel through an OpenSSL BIO chain: an SSL BIO over the connected
// socket for outgoing and accepted connections, an accept BIO while listening. It connects by
// name or address with server name indication, has the server certificate judged by its
// certificate policy, and reads, writes, handshakes and shuts down under the endpoint's time-out
// and stop event. The buffered operations of qvNetEndpoint run unchanged on netRead/netWrite.

#include "net/qvNetEndpoint.h"
#include "net/qvOpenSSL.h"

#include <cstdint>
#include <memory>
#include <string>

class CertPolicy;
class qvTLSPolicy;

class qvTLSEndpoint : public qvNetEndpoint {
public:
    // The certificate policy follows the TLS policy's verification mode.
    qvTLSEndpoint(std::shared_ptr<qvTLSPolicy> inTLSPolicy, qvEvent* inStopEvent, std::int32_t inTimeout);
    // An accepted connection: the chain and the listener's certificate policy are shared.
    qvTLSEndpoint(std::shared_ptr<qvTLSPolicy> inTLSPolicy, qvOpenSSL::ConnectionBIO inChain,
                  std::shared_ptr<CertPolicy> inCertPolicy, qvEvent* inStopEvent, std::int32_t inTimeout);
    ~qvTLSEndpoint() override;

    // 0 or a result code; a failure leaves the endpoint closed. 518 when the host cannot be
    // resolved (also when the lookup does not end within the time-out). The time-out bounds the
    // lookup, the TCP connection and the handshake together.
    std::uint16_t connect(const qvIPv6& inAddress, std::uint16_t inPort) override;
    std::uint16_t connectToHost(const char* inHost, std::uint16_t inPort) override;
    std::uint16_t connectLocal(const char* inPath) override;
    std::uint16_t startListen(std::uint16_t inPort, const qvIPv6& inAddress) override;
    std::uint16_t startListenLocal(const char* inPath) override;
    // A new endpoint after the server handshake (closed when that failed), or null.
    qvNetEndpoint* accept() override;
    std::uint16_t close() override;

    bool setRemoteAddress(const qvIPv6& inAddress) override;
    bool isOpen() const override;
    qvNetEndpoint* newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) override;
    std::uint16_t netWrite(const void* inData, std::uint32_t inLength) override;
    std::uint16_t netRead(void* outBuffer, std::uint32_t& ioLength) override;

    // Accepts the server that presents exactly this certificate (PEM) even when it does not
    // verify. Throws 516 for text that is no certificate, 261 on an open connection.
    virtual void pinCertificate(const std::string& inPEM);
    virtual std::uint16_t acceptHandshake();
    // Only while not open (261 otherwise); the next connect uses it.
    virtual void setCertPolicy(std::shared_ptr<CertPolicy> inCertPolicy);

    // The steps of connect; they throw qvException. The handshake waits at most inTimeout ms
    // (-1 without limit), what connect has left of the time-out.
    void openConnection(const std::string& inHost, std::uint16_t inPort);
    void openConnection(const qvIPv6& inAddress, std::uint16_t inPort);
    void clientHandshake(const std::string& inHost, std::int32_t inTimeout);
    void verifyPeer(const std::string& inHost);
    void setCipherList(const std::string& inCipherList);

    const std::shared_ptr<CertPolicy>& getCertPolicy() const { return itsCertPolicy; }
    const std::shared_ptr<qvTLSPolicy>& getTLSPolicy() const { return itsTLSPolicy; }
    const qvOpenSSL::ConnectionBIO& getChain() const { return itsChain; }

private:
    std::uint16_t fail(const class qvException& inException, bool inClose);

    std::shared_ptr<qvTLSPolicy> itsTLSPolicy;
    qvOpenSSL::ConnectionBIO itsChain;
    std::shared_ptr<CertPolicy> itsCertPolicy;
};
