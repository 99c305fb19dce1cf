#pragma once

namespace platform {

// The name the backend knows this application's platform by, sent in every
// "platform" field and query item and part of the text cache's keys. The
// backend answers per platform, so the value never changes.
inline constexpr char kBackendPlatform[] = "macOS";

} // namespace platform
