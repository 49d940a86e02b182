#pragma once

#include "relay/http/http_types.hpp"
#include "relay/relay_services.hpp"

namespace quorvex::relay {

// Where a request is answered: on the network thread when it is cheap, on the password
// workers when it hashes a password, else on the store workers. So health checks never wait
// behind sign-ins, and sign-ins never hold up the store.
enum class RequestLane { Inline, PasswordWorkers, StoreWorkers };

RequestLane laneFor(const HttpRequest& request);

// The answer to one request (HEAD is asked as GET and trimmed by finishResponse).
HttpResponse answerRequest(RelayServices& services, const HttpRequest& request, const ClientInfo& client);

// What every answer gets on its way out: over TLS the HSTS header; for HEAD only the head,
// with the length the body would have had.
void finishResponse(HttpResponse& response, bool head, const ClientInfo& client);

HttpResponse busyResponse(const HttpRequest& request);

}  // namespace quorvex::relay
