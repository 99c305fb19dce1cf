#pragma once

#include "platform/HttpClient.h"

#include <QString>

// What a user reads for a failed exchange or download: the string table's
// sentence for its code (or for what the platform refused), with the
// system's own words where the failure came with them. The platform's own
// description stays in the logs.
QString transportErrorText(const platform::HttpError& error);
