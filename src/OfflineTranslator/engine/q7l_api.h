#pragma once

// The offline engine's handler interface: splitting a text into sentences,
// translating them with one direction's model, and putting the text back
// together. All texts are UTF-8 byte strings.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace q7l {

enum class LogLevel { trace, debug, info, warning, error, critical };

using LogCallback = std::function<void(const std::string& message, LogLevel level)>;

// Asked between batches of a translation; answering true stops it, and
// translate() throws TranslationStopped.
using StopPredicate = std::function<bool()>;

struct TranslationStopped : std::runtime_error {
    TranslationStopped() : std::runtime_error("translation stopped") {}
};

namespace internal {

struct TranslatorConfig {
    std::string modelPath;
    std::string sourceLanguage;
    std::string targetLanguage;
    int32_t threads = 0;           // 0: the machine's processors, at most four
    int32_t computeType = 0;       // 0 automatic, 1 float32, 2 int8
    int32_t maxDecodingLength = 0; // target pieces per sentence; 0 the engine's default (256)
    int32_t beamSize = 2;
    int32_t maxBatch = 2;          // unused: batches are bounded by source pieces
};

struct SplitConfig {
    std::string language = "en";
    int32_t maxSentenceLength = 70;
    std::string tagPlaceholder = "<TAG1>";
    std::string tagPattern = "<\\p{Z}*TAG[0-9]+\\p{Z}*>";
    int32_t flags = 0;
    int32_t version = 2;
};
using RestoreConfig = SplitConfig;

// What restoring needs beyond the translated pieces: the separators and
// line breaks around each piece, and the protected tags.
struct RestoreInfo;

struct SplitResult {
    std::vector<std::string> pieces;
    std::shared_ptr<RestoreInfo> restoreInfo;
};

class TranslatorHandler {
public:
    // The configuration for one model folder and direction.
    static TranslatorConfig updateTranslateConfigByPath(const std::string& path,
                                                        const std::string& source,
                                                        const std::string& target,
                                                        const TranslatorConfig& base);
    // Null when the model cannot be loaded (the reason goes to `log`).
    static std::shared_ptr<TranslatorHandler> create(const TranslatorConfig& config,
                                                     LogCallback log);
    virtual ~TranslatorHandler() = default;
    // One translation per piece, in order. Throws std::runtime_error on failure
    // and TranslationStopped when `shouldStop` answered true.
    virtual std::vector<std::string> translate(const SplitResult& split,
                                               const StopPredicate& shouldStop = {}) = 0;
};

class SplitHandler {
public:
    static std::shared_ptr<SplitHandler> create(const SplitConfig& config, LogCallback log);
    virtual ~SplitHandler() = default;
    virtual SplitResult split(const std::string& text) = 0;
};

class RestoreHandler {
public:
    static std::shared_ptr<RestoreHandler> create(const RestoreConfig& config, LogCallback log);
    virtual ~RestoreHandler() = default;
    virtual std::string restore(const std::vector<std::string>& translated,
                                std::shared_ptr<RestoreInfo> info) = 0;
};

} // namespace internal
} // namespace q7l
