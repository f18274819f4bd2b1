#pragma once
// The HTTPS GET of the version check, over libcurl: the server's certificate and name are always
// verified, a few redirects are followed (HTTPS only), and the whole request ends after a total
// time-out, so that a dead network or a hung server cannot hold the window for long. The body is
// kept up to a size limit: a server that sends without end cannot fill the memory.
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace valdane::update {

struct HttpsError : std::runtime_error {
    enum class Kind {
        TimedOut,      // no whole answer within the time-out
        Untrusted,     // the server's certificate (or its name) was not accepted
        Unreachable,   // the name was not found, or no connection could be made
        TooLarge,      // the body is larger than the limit
        Other,
    };
    HttpsError(Kind failure, std::string hostName, const std::string& message)
        : std::runtime_error(message), kind(failure), host(std::move(hostName)) {}
    Kind kind;
    std::string host;  // of the address asked for; empty when it cannot be read
    std::chrono::milliseconds timeout{0};  // the time-out that ended a TimedOut request
};

struct HttpsOptions {
    std::string caBundle;     // PEM file of trusted CAs; empty: the system's store
    // The whole request, connection and redirects included. Tests shorten it.
    std::chrono::milliseconds timeout{10000};
    long maxRedirects = 5;
    // The largest body kept; a larger one ends the request as a failure. The status page is a
    // few KB.
    std::size_t maxBodyBytes = 1024 * 1024;
};

// Options with the CA bundle from VALDANE_CA_BUNDLE (unset or empty: the system's store).
HttpsOptions httpsOptionsFromEnvironment();

// The request's time-out from VALDANE_HTTPS_TIMEOUT, in seconds (0.1 to 600, e.g. "10" or
// "2.5"); nullopt while it is unset or empty. Throws std::invalid_argument, naming the variable
// and what it takes, when it holds anything else.
std::optional<std::chrono::milliseconds> httpsTimeoutFromEnvironment();

// GETs `url` with the header "Cache-Control: no-cache" and returns the body, whatever the
// response status. Throws HttpsError when no response arrives, when the body is larger than
// maxBodyBytes, and when the whole transfer takes longer than the time-out; its kind says which.
std::string httpsGet(const std::string& url, const HttpsOptions& options);

}  // namespace valdane::update
