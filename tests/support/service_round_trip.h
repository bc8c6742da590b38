#pragma once

namespace vorlen {
class DioManager;
namespace local {
class LocalService;
}
}  // namespace vorlen

namespace vorlen::test {

/// Sends, through the program's own API client on each host of `service`, a request the service
/// answers only once it has answered every request taken in before it. The client queues it behind
/// what the program handed it earlier, so its answer proves that those have been handled.
/// False when a round trip got no answer.
bool serviceRoundTrip(local::LocalService& service, DioManager& client);
bool serviceRoundTrip(local::LocalService& service);

/// Round trips until one passes in which the service took in nothing new and no worker thread
/// had work of the program (a reply decoded, a pulled page written): whatever the program had in
/// flight toward the service has reached it and been answered, and its answers started nothing
/// more. Use it before checking that something was not sent, or was sent only once.
bool settleWithService(local::LocalService& service, DioManager& client);
bool settleWithService(local::LocalService& service);

}  // namespace vorlen::test
