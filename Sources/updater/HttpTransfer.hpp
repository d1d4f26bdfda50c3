#pragma once
// HTTPS transfers for the updater, on libcurl. Only https is spoken, also across redirects
// (which are followed, at most 10); the peer's certificate and name are verified against the
// system's certificate authorities, or the bundle that SSL_CERT_FILE names. Nothing is cached.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "model/shared/Error.hpp"

struct HttpResponse {
    long status = 0;         // the HTTP status of the last response
    std::string body;        // empty for downloads into a file
    std::string finalURL;    // the address the answer came from, after redirects
    std::int64_t bytes = 0;  // bytes of body received
};

enum class HttpFailureCode {
    failed,        // the transfer failed (name resolution, connection, TLS, time-out, ...)
    notConnected,  // the network or host could not be reached at all
    cancelled,     // the caller's stop token was triggered
    tooLarge,      // the body went past the caller's limit
};
// The message is the transfer's own description ("Could not resolve host: …", "cancelled").
class HttpFailure : public TypedError<HttpFailureCode> {
public:
    HttpFailure(HttpFailureCode code, std::string message, std::int64_t received = 0)
        : TypedError(code, std::move(message)), received_(received)
    {}
    std::int64_t received() const noexcept { return received_; }

private:
    std::int64_t received_;
};

namespace HttpTransfer {

// GET into memory. Throws HttpFailure; any HTTP status is a response.
HttpResponse get(const std::string& url, double timeoutSeconds, std::stop_token stopToken = {},
                 std::int64_t maximumBytes = 16 << 20);

// GET into `file` (created or truncated, mode 0600). `progress` gets the bytes received and the
// total when the server announced one (else -1). Throws HttpFailure.
HttpResponse download(const std::string& url, const std::filesystem::path& file, double timeoutSeconds,
                      std::int64_t maximumBytes, std::stop_token stopToken = {},
                      const std::function<void(std::int64_t received, std::int64_t total)>& progress = {});

}  // namespace HttpTransfer
