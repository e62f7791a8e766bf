// TestConnection round trips over the secure endpoint: a listener on loopback gives every
// accepted connection a net-object handler (the hello runs on the handler's thread, as in the
// daemons); clients send echo requests of 64 bytes and wait for each reply. Run with one client
// connection and with 200 at once (one benchmark thread per connection).

#include "qvBenchLoopback.h"

#include <benchmark/benchmark.h>

namespace {

using qvbench::BenchClient;
using qvbench::server;

void BM_TestConnectionRoundTrip(benchmark::State& ioState) {
    BenchClient theClient(server().port());
    qvbench::runRoundTrips(ioState, [&] { return theClient.echo(); });
}

BENCHMARK(BM_TestConnectionRoundTrip)->UseRealTime()->Threads(1)->Threads(200)->MinTime(2.0);

}  // namespace
