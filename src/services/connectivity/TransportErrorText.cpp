/*
 * Turns a failed exchange into the sentence a user sees. A refusal by the platform, a redirect or
 * too little disk space, takes precedence over the error code. Otherwise each known network or
 * download code maps to its own localized string. The two download file codes put the error's
 * detail into their sentence. Any other code shows the detail itself, or a generic unknown-error
 * sentence when the detail is empty.
 */
#include "services/connectivity/TransportErrorText.h"

#include "platform/HttpDownload.h"
#include "resources/Localizable.h"

QString transportErrorText(const platform::HttpError& error) {
    using platform::HttpError;
    namespace DownloadErrorCode = platform::DownloadErrorCode;
    // When a refusal is set, the code is never looked at; only none falls through to the second
    // switch.
    switch (error.refusal) {
    case HttpError::Refusal::redirect:
        return localized(Localizable::networkErrorRedirectRefused());
    case HttpError::Refusal::diskSpace:
        return localized(Localizable::downloadNotEnoughSpace());
    case HttpError::Refusal::none:
        break;
    }
    switch (error.code) {
    case HttpError::cancelled:
        return localized(Localizable::networkErrorCancelled());
    case HttpError::badURL:
        return localized(Localizable::networkErrorBadURL());
    case HttpError::timedOut:
        return localized(Localizable::networkErrorTimedOut());
    case HttpError::unsupportedURL:
        return localized(Localizable::networkErrorUnsupportedURL());
    case HttpError::cannotFindHost:
        return localized(Localizable::networkErrorHostNotFound());
    case HttpError::cannotConnectToHost:
        return localized(Localizable::networkErrorCannotConnect());
    case HttpError::networkConnectionLost:
        return localized(Localizable::networkErrorConnectionLost());
    case HttpError::notConnectedToInternet:
        return localized(Localizable::networkErrorOffline());
    case HttpError::badServerResponse:
        return localized(Localizable::networkErrorBadServerResponse());
    case HttpError::dataLengthExceedsMaximum:
        return localized(Localizable::networkErrorDownloadTooLarge());
    case HttpError::secureConnectionFailed:
        return localized(Localizable::networkErrorSecureConnectionFailed());
    // Download codes share this switch with the HttpError codes, so their values must differ from
    // every case above or the switch will not compile.
    case DownloadErrorCode::cannotCreateFile:
        return localized(Localizable::downloadFileNotCreated(error.detail));
    case DownloadErrorCode::cannotWriteToFile:
        return localized(Localizable::downloadFileNotWritten(error.detail));
    default:
        // The network library's own words, when it said anything.
        return error.detail.isEmpty() ? localized(Localizable::networkErrorUnknown())
                                      : error.detail;
    }
}
