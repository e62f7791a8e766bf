// A new reservation on a Kea server holding 10,000 reservations (1,000 subnets of ten), end to
// end through the delegate: the refresh, the edit of the cached document, config-test,
// config-set and config-write at the real kea-dhcp4; beside kea-dhcp4 -t of the file Kea then
// holds, in the same run.

#include "kea/rkKeaServerDelegate.h"

#include "rkKeaBenchSite.h"
#include "lib/kea/rkKeaBenchSupport.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>

namespace {

using json = nlohmann::json;

constexpr int kSubnets = 1000;
constexpr int kReservationsPerSubnet = 10;

using rkkeabench::address;
using rkkeabench::mac;

struct Site : rkkeabench::KeaSite {
    Site() : KeaSite(kSubnets, kReservationsPerSubnet) {
        start(false);
        itsDelegate = std::make_unique<rkKeaServerDelegate>(serverInfo(false), &itsPreferences);
        if (!itsDelegate->initialize()) throw std::runtime_error("initialize failed");
    }
    std::unique_ptr<rkKeaServerDelegate> itsDelegate;
};

Site& site() { return rkkeabench::theSite<Site>(); }

void BM_KeaCreateReservation(benchmark::State& ioState) {
    Site& theSite = site();
    int theNext = 0;
    for (auto _ : ioState) {
        const int theSubnet = theNext % kSubnets;
        const int theHost = 200 + theNext / kSubnets;
        ++theNext;
        rkScopeRef theScope;
        theScope.itsAddress = qvIPv6(fmt::format("10.{}.{}.0", theSubnet / 256, theSubnet % 256));
        qvDHCPReservation theReservation;
        theReservation.itsClientIdentifier =
            qvReservationIdentifier(mac(theSubnet, theHost), qvReservationIdentifier::kMAC, true);
        theReservation.itsAddresses = {qvIPv6(address(theSubnet, theHost))};
        std::string theText;
        try {
            theSite.itsDelegate->createReservation(theScope, "", theReservation, theText);
        } catch (const std::exception& theError) {
            ioState.SkipWithError(theError.what());
            break;
        }
    }
}
BENCHMARK(BM_KeaCreateReservation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_KeaDhcp4CheckOfTheFile(benchmark::State& ioState) {
    Site& theSite = site();
    rkkeabench::checkWithKeaDhcp4(ioState, qvtest::readFile(theSite.itsKea.configPath()),
                                  "/tmp/kea-reservation-bench-XXXXXX");
}
BENCHMARK(BM_KeaDhcp4CheckOfTheFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
