/*
 * Helpers for HTTP client tests: recordInto makes a completion that stores its last arguments and
 * counts its calls in a shared HttpOutcome, and requestTo builds a GET aimed at the fake backend.
 */
#pragma once

#include "platform/HttpClient.h"
#include "support/FakeBackend.h"

#include <memory>
#include <optional>

namespace testsupport {

// What an HTTP completion was called with, and how often.
struct HttpOutcome {
    int calls = 0;
    std::optional<QByteArray> data;
    std::optional<platform::HttpResponse> response;
    std::optional<platform::HttpError> error;

    // 0 when no error was reported.
    int errorCode() const { return error ? error->code : 0; }
};

inline platform::HttpCompletion recordInto(const std::shared_ptr<HttpOutcome>& outcome) {
    // The lambda holds a share of outcome, so the record outlives the caller; each call overwrites
    // the previous arguments.
    return [outcome](std::optional<QByteArray> data, std::optional<platform::HttpResponse> response,
                     std::optional<platform::HttpError> error) {
        ++outcome->calls;
        outcome->data = std::move(data);
        outcome->response = std::move(response);
        outcome->error = std::move(error);
    };
}

// A GET of `path` on the fake backend.
inline platform::HttpRequest requestTo(const FakeBackend& backend, const QString& path,
                                       int timeoutMs = 10000) {
    platform::HttpRequest request;
    request.url = backend.origin().resolved(QUrl(path));
    request.timeoutMs = timeoutMs;
    return request;
}

} // namespace testsupport
