/*
 * Runs one HTTPS GET at a time per call on a fresh libcurl handle, with the body going either into
 * memory or into a file. Both entry points fill a Transfer and hand it to perform, which sets up
 * the handle and blocks until the end; meanwhile libcurl calls receive with data and onProgress to
 * report and to ask about cancellation. The callbacks can only tell libcurl to stop, so they leave
 * the reason in the Transfer, and perform turns it into the matching HttpFailure afterwards.
 */
#include "updater/HttpTransfer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace HttpTransfer {
namespace {

// State shared by perform and the two callbacks during one transfer. Either body is set or fd is
// an open descriptor; receive uses fd whenever body is null. The pointers are borrowed and must
// stay valid until perform returns. The two flags are needed because libcurl reports the same
// write error for both causes.
struct Transfer {
    std::stop_token stopToken;
    std::int64_t maximumBytes = 0;
    std::int64_t received = 0;
    bool overLimit = false;
    std::string* body = nullptr;
    int fd = -1;
    bool writeFailed = false;
    const std::function<void(std::int64_t, std::int64_t)>* progress = nullptr;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    // Checked before anything is stored, so the limit is never passed even in part: with a maximum
    // of 100 and 90 received, a chunk of 16 is dropped whole. Exactly 100 is still accepted.
    if (transfer.received + static_cast<std::int64_t>(length) > transfer.maximumBytes) {
        transfer.overLimit = true;
        // A return value other than the chunk's length makes libcurl abort the transfer.
        return 0;
    }
    if (transfer.body) {
        transfer.body->append(data, length);
    } else {
        std::size_t written = 0;
        while (written < length) {
            // write may take fewer bytes than asked for, so the loop continues from where it
            // stopped; an interruption by a signal is simply retried.
            const ssize_t n = ::write(transfer.fd, data + written, length - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                transfer.writeFailed = true;
                return 0;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    // Counted only once the whole chunk is stored, so a failed write leaves the count at the last
    // complete chunk.
    transfer.received += static_cast<std::int64_t>(length);
    return length;
}

int onProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(context);
    // A nonzero result aborts the transfer. libcurl also calls this while no data is moving, so a
    // stop request is noticed during a stalled connection too.
    if (transfer.stopToken.stop_requested())
        return 1;
    // libcurl gives a total of 0 while the size is unknown, which becomes -1 for the caller. The
    // function may be empty, hence the second test.
    if (transfer.progress && *transfer.progress)
        (*transfer.progress)(now, total > 0 ? total : -1);
    return 0;
}

void initialiseOnce()
{
    static std::once_flag once;
    // Global set-up must not run twice at the same time, and transfers may start on several
    // threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isNotConnected(CURLcode code, long osError)
{
    if (code != CURLE_COULDNT_CONNECT)
        return false;
    // Only errors that mean no route or no network count. A refused connection has a reachable
    // host behind it and stays an ordinary failure.
    return osError == ENETUNREACH || osError == EHOSTUNREACH || osError == ENETDOWN;
}

// Names below the reserved top-level domain "invalid" never resolve; they are not looked up.
std::optional<std::string> reservedHost(const std::string& url)
{
    std::optional<std::string> host;
    if (CURLU* parsed = curl_url()) {
        char* name = nullptr;
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &name, 0) == CURLUE_OK && name) {
            std::string text = name;
            for (char& c : text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A fully qualified name may end in a dot: "Host.Invalid." is compared as
            // "host.invalid". An address that does not parse gives no host here and is left for
            // the transfer itself to report.
            while (!text.empty() && text.back() == '.')
                text.pop_back();
            // The suffix is compared with its dot, 8 characters, so "notinvalid" does not match.
            if (text == "invalid" || (text.size() > 8 && text.compare(text.size() - 8, 8, ".invalid") == 0))
                host = name;
            curl_free(name);
        }
        curl_url_cleanup(parsed);
    }
    return host;
}

HttpResponse perform(const std::string& url, double timeoutSeconds, Transfer& transfer)
{
    initialiseOnce();
    if (transfer.stopToken.stop_requested())
        throw HttpFailure(HttpFailureCode::cancelled, "cancelled");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
        throw HttpFailure(HttpFailureCode::failed, "The network transfer could not be started.");
    CURL* curl = handle.get();
    // Zero-filled so that an empty first character later means libcurl had no detailed message to
    // give.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for time-outs, which would be unsuitable in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only an absolute path is taken; with any other value libcurl keeps its default authorities.
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && bundle[0] == '/')
        curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
    // The limit covers the whole transfer, redirects included: 1.5 seconds becomes 1500. libcurl
    // reads 0 as no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default; without this line onProgress would not run and a stop
    // request would go unnoticed during the transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillomet-Updater");
    if (const auto host = reservedHost(url))
        throw HttpFailure(HttpFailureCode::failed, "Could not resolve host: " + *host);
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        // Cancellation is tested first, so an error that arrives together with a stop request is
        // still reported as cancelled. The flags left by receive come next, before libcurl's
        // general write error.
        if (transfer.stopToken.stop_requested() || code == CURLE_ABORTED_BY_CALLBACK)
            throw HttpFailure(HttpFailureCode::cancelled, "cancelled", transfer.received);
        if (transfer.overLimit)
            throw HttpFailure(HttpFailureCode::tooLarge, "The server sent more data than expected.", transfer.received);
        if (transfer.writeFailed)
            throw HttpFailure(HttpFailureCode::failed, "The download could not be written to disk.", transfer.received);
        long osError = 0;
        curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
        std::string message = errorText[0] ? errorText : curl_easy_strerror(code);
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        throw HttpFailure(isNotConnected(code, osError) ? HttpFailureCode::notConnected : HttpFailureCode::failed,
                          message, transfer.received);
    }
    HttpResponse response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // The string belongs to the handle and is copied into the response before the handle is
    // released.
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    response.finalURL = effective ? effective : url;
    response.bytes = transfer.received;
    return response;
}

}  // namespace

HttpResponse get(const std::string& url, double timeoutSeconds, std::stop_token stopToken, std::int64_t maximumBytes)
{
    std::string body;
    Transfer transfer;
    transfer.stopToken = stopToken;
    transfer.maximumBytes = maximumBytes;
    transfer.body = &body;
    HttpResponse response = perform(url, timeoutSeconds, transfer);
    response.body = std::move(body);
    return response;
}

HttpResponse download(const std::string& url, const std::filesystem::path& file, double timeoutSeconds,
                      std::int64_t maximumBytes, std::stop_token stopToken,
                      const std::function<void(std::int64_t, std::int64_t)>& progress)
{
    // A symbolic link at the final path component makes the open fail instead of being written
    // through, and child processes started meanwhile do not inherit the descriptor.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw HttpFailure(HttpFailureCode::failed, "The download could not be written to disk.");
    Transfer transfer;
    transfer.stopToken = stopToken;
    transfer.maximumBytes = maximumBytes;
    transfer.fd = fd;
    transfer.progress = &progress;
    HttpResponse response;
    try {
        // The descriptor has to be closed on failure too. The file itself stays behind with
        // whatever had arrived, so the caller decides about removing it.
        response = perform(url, timeoutSeconds, transfer);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a write error only at close, so the download counts as done only
    // after this succeeds.
    if (::close(fd) != 0)
        throw HttpFailure(HttpFailureCode::failed, "The download could not be written to disk.");
    return response;
}

}  // namespace HttpTransfer
