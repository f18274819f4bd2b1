/*
 * Fetches one page over HTTPS with libcurl. Global initialisation happens once per process, and
 * each request gets its own easy handle and header list, freed by unique_ptr deleters. The body
 * collects into a string with a size cap, only https is allowed for the request and its redirects,
 * and peer and host are verified. Failures become HttpsError with a kind, the host and libcurl's
 * message.
 */
#include "update/https_client.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <curl/curl.h>

namespace valdane::update {
namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    // If the lambda throws, call_once does not count the call as done, so a later request tries
    // the initialisation again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw HttpsError(HttpsError::Kind::Other, {}, "libcurl cannot start");
        }
    });
}

struct Body {
    std::string bytes;
    std::size_t limit;
    bool overLimit = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* to) {
    Body& body = *static_cast<Body*>(to);
    const std::size_t n = size * count;
    // Returning less than was given makes curl end the transfer with an error.
    if (n > body.limit - body.bytes.size()) {
        body.overLimit = true;
        return 0;
    }
    try {
        body.bytes.append(data, n);
        return n;
    } catch (...) {
        // A failed allocation also aborts the transfer rather than letting the exception pass
        // through libcurl.
        return 0;
    }
}

// The host part of the address, for the messages; empty when it cannot be read.
std::string hostOf(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return {};
    std::string host;
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
        host = part;
    }
    curl_free(part);
    curl_url_cleanup(parsed);
    return host;
}

// Sorts libcurl results into the kinds the messages distinguish; any unlisted code is Other.
HttpsError::Kind kindOf(CURLcode result) {
    switch (result) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpsError::Kind::TimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return HttpsError::Kind::Untrusted;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return HttpsError::Kind::Unreachable;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpsError::Kind::TooLarge;
        default:
            return HttpsError::Kind::Other;
    }
}

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpsOptions httpsOptionsFromEnvironment() {
    HttpsOptions options;
    if (const char* bundle = std::getenv("VALDANE_CA_BUNDLE")) options.caBundle = bundle;
    return options;
}

std::optional<std::chrono::milliseconds> httpsTimeoutFromEnvironment() {
    const char* raw = std::getenv("VALDANE_HTTPS_TIMEOUT");
    if (!raw || !*raw) return std::nullopt;
    const std::string text(raw);
    double seconds = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // NaN fails the range test too, and trailing text is refused. For example, "2.5" gives 2500
    // ms.
    if (failure != std::errc() || end != text.data() + text.size() || !(seconds >= 0.1 && seconds <= 600)) {
        throw std::invalid_argument("VALDANE_HTTPS_TIMEOUT is \"" + text +
                                    "\", which is no time-out: give seconds from 0.1 to 600, for example 10.");
    }
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

std::string httpsGet(const std::string& url, const HttpsOptions& options) {
    const std::string host = hostOf(url);
    const auto fail = [&host](const std::string& message) {
        return HttpsError(HttpsError::Kind::Other, host, message);
    };
    initialiseCurlOnce();
    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl) throw fail("libcurl cannot start a request");
    std::unique_ptr<curl_slist, ListCleanup> headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (!headers) throw fail("libcurl cannot start a request");

    Body body{{}, options.maxBodyBytes};
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    // The && chain stops at the first setting libcurl refuses. NOSIGNAL keeps libcurl from using
    // signals for its time-outs, and VERIFYHOST 2 requires the certificate to name the host.
    bool set = curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendBody) == CURLE_OK &&
               curl_easy_setopt(c, CURLOPT_WRITEDATA, &body) == CURLE_OK &&
               // A length announced beyond the limit ends the request before the body comes.
               curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                                static_cast<curl_off_t>(options.maxBodyBytes)) == CURLE_OK;
    // Without a bundle, libcurl's default trust store is used.
    if (set && !options.caBundle.empty()) {
        set = curl_easy_setopt(c, CURLOPT_CAINFO, options.caBundle.c_str()) == CURLE_OK;
    }
    if (!set) throw fail("libcurl refused the request settings");

    const CURLcode result = curl_easy_perform(c);
    // Tested before the general failure, because the callback's abort reaches here as a write
    // error that kindOf would call Other.
    if (body.overLimit || result == CURLE_FILESIZE_EXCEEDED) {
        throw HttpsError(HttpsError::Kind::TooLarge, host,
                         "GET of the status page failed: the page is larger than " +
                             std::to_string(options.maxBodyBytes) + " bytes");
    }
    if (result != CURLE_OK) {
        HttpsError failure(kindOf(result), host,
                           std::string("GET of the status page failed: ") +
                               (error[0] ? error : curl_easy_strerror(result)));
        // The time-out in force is carried on the failure.
        failure.timeout = options.timeout;
        throw failure;
    }
    return std::move(body.bytes);
}

}  // namespace valdane::update
