// The engine's three handlers: the splitter and the restorer around the
// sentence splitter, and the translator, which tokenises with the
// direction's two SentencePiece models and decodes with its Transformer.

#include "OfflineTranslator/engine/SentenceSplitter.h"
#include "OfflineTranslator/engine/TransformerModel.h"
#include "OfflineTranslator/engine/q7l_api.h"

#include <sentencepiece_processor.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

namespace q7l::internal {

namespace {

// Sends the message only when a callback is set, so with an empty callback every failure below
// still returns null, but nothing is logged.
void report(const LogCallback& log, const std::string& message, LogLevel level) {
    if (log)
        log(message, level);
}

// Pieces the target model does not know come out of decoding as they are,
// word marker included; the marker stands for a space.
void spaceOutMarkers(std::string& text) {
    static const std::string marker = "\xE2\x96\x81"; // U+2581
    // The search resumes at the position of the space that was just inserted, so markers right
    // next to each other are all replaced: "a▁▁b" becomes "a  b".
    for (size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos))
        text.replace(pos, marker.size(), " ");
}

// Only 1 and 2 select a fixed type; 0, negative and any other value leave the choice to the model
// loader.
engine::ComputeType computeTypeOf(int32_t value) {
    switch (value) {
    case 1:
        return engine::ComputeType::float32;
    case 2:
        return engine::ComputeType::int8;
    default:
        return engine::ComputeType::automatic;
    }
}

// The configured thread count; 0 or less: the processors the machine
// offers, at most four (decoding gains little from more).
int threadsFor(int32_t configured) {
    if (configured > 0)
        return configured;
    // hardware_concurrency may report 0 when it cannot tell, and the clamp lifts that to 1; for
    // example, 16 processors give 4 threads and 2 give 2.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Owns both tokenisers and the model. The decoding options are fixed when it is constructed, so
// every call to translate decodes the same way.
class ModelTranslator final : public TranslatorHandler {
public:
    ModelTranslator(const TranslatorConfig& config,
                    std::unique_ptr<sentencepiece::SentencePieceProcessor> source,
                    std::unique_ptr<sentencepiece::SentencePieceProcessor> target,
                    std::unique_ptr<engine::TransformerModel> model)
        : m_source(std::move(source)), m_target(std::move(target)), m_model(std::move(model)) {
        // A beam size of 0 or less becomes 1. A maximum length of 0 or less leaves maxSteps at the
        // DecodeOptions default.
        m_options.beamSize = std::max(1, config.beamSize);
        if (config.maxDecodingLength > 0)
            m_options.maxSteps = config.maxDecodingLength;
        m_options.threads = threadsFor(config.threads);
    }

    // The sentences go to the model together: it decodes them in batches
    // of similar length and asks `shouldStop` before each.
    std::vector<std::string> translate(const SplitResult& split,
                                       const StopPredicate& shouldStop) override {
        // One slot per piece, so each translation lines up with its piece by index; pieces that
        // give no tokens stay empty strings.
        std::vector<std::string> translated(split.pieces.size());
        std::vector<std::vector<std::string>> sources;
        std::vector<size_t> indices;
        for (size_t i = 0; i < split.pieces.size(); ++i) {
            std::vector<std::string> tokens;
            if (const auto status = m_source->Encode(split.pieces[i], &tokens); !status.ok())
                throw std::runtime_error("cannot tokenise the text: " + status.ToString());
            // Empty token lists never reach the model, and indices records which piece each source
            // came from: the pieces "Hi", "", "Bye" give two sources with indices 0 and 2.
            if (tokens.empty())
                continue;
            sources.push_back(std::move(tokens));
            indices.push_back(i);
        }
        // When no piece has tokens the model is not called at all.
        if (sources.empty())
            return translated;
        const auto hypotheses = m_model->translate(sources, m_options, shouldStop);
        // The results are matched to pieces by position, so a count that differs would put
        // translations under the wrong pieces.
        if (hypotheses.size() != sources.size())
            throw std::runtime_error("the model returned the wrong number of translations");
        for (size_t k = 0; k < hypotheses.size(); ++k) {
            if (const auto status = m_target->Decode(hypotheses[k].tokens, &translated[indices[k]]);
                !status.ok())
                throw std::runtime_error("cannot detokenise the translation: " + status.ToString());
            // The markers are replaced after detokenising, so only the pieces that Decode left as
            // they were are affected.
            spaceOutMarkers(translated[indices[k]]);
        }
        return translated;
    }

private:
    std::unique_ptr<sentencepiece::SentencePieceProcessor> m_source;
    std::unique_ptr<sentencepiece::SentencePieceProcessor> m_target;
    std::unique_ptr<engine::TransformerModel> m_model;
    engine::DecodeOptions m_options;
};

std::unique_ptr<sentencepiece::SentencePieceProcessor> loadTokenizer(const std::string& path,
                                                                     const LogCallback& log) {
    // On failure the error is logged and null is returned, so create stops at the first model file
    // that cannot be loaded.
    auto processor = std::make_unique<sentencepiece::SentencePieceProcessor>();
    if (const auto status = processor->Load(path); !status.ok()) {
        report(log, "cannot load the SentencePiece model \"" + path + "\": " + status.ToString(),
               LogLevel::error);
        return nullptr;
    }
    return processor;
}

class Splitter final : public SplitHandler {
public:
    explicit Splitter(const SplitConfig& config) : m_splitter(config) {}
    SplitResult split(const std::string& text) override { return m_splitter.split(text); }

private:
    SentenceSplitter m_splitter;
};

class Restorer final : public RestoreHandler {
public:
    std::string restore(const std::vector<std::string>& translated,
                        std::shared_ptr<RestoreInfo> info) override {
        // A missing RestoreInfo is an error here, not an empty result.
        if (!info)
            throw std::invalid_argument("nothing to restore the text from");
        return restoreText(translated, *info);
    }
};

} // namespace

TranslatorConfig TranslatorHandler::updateTranslateConfigByPath(const std::string& path,
                                                                const std::string& source,
                                                                const std::string& target,
                                                                const TranslatorConfig& base) {
    // Starts from a copy of base, so every other setting is kept and only the folder and the two
    // languages change.
    TranslatorConfig config = base;
    config.modelPath = path;
    config.sourceLanguage = source;
    config.targetLanguage = target;
    return config;
}

std::shared_ptr<TranslatorHandler> TranslatorHandler::create(const TranslatorConfig& config,
                                                             LogCallback log) {
    // All three are needed to build the tokeniser file names below, so any empty one stops
    // creation before a file is opened.
    if (config.modelPath.empty() || config.sourceLanguage.empty() ||
        config.targetLanguage.empty()) {
        report(log, "no model folder or language given for the translator", LogLevel::error);
        return nullptr;
    }
    // The tokenisers are expected at <folder>/<language>.spm.model, with the source language's
    // file loaded first; each failure returns before the next, larger load starts.
    const std::string folder = config.modelPath + "/";
    auto source = loadTokenizer(folder + config.sourceLanguage + ".spm.model", log);
    if (!source)
        return nullptr;
    auto target = loadTokenizer(folder + config.targetLanguage + ".spm.model", log);
    if (!target)
        return nullptr;
    std::unique_ptr<engine::TransformerModel> model;
    // The loader may either throw or return null; both cases are logged and turned into a null
    // handler.
    try {
        model = engine::TransformerModel::load(config.modelPath, computeTypeOf(config.computeType));
    } catch (const std::exception& e) {
        report(log,
               "cannot load the translation model in \"" + config.modelPath + "\": " + e.what(),
               LogLevel::error);
        return nullptr;
    }
    if (!model) {
        report(log, "cannot load the translation model in \"" + config.modelPath + "\"",
               LogLevel::error);
        return nullptr;
    }
    report(log,
           "loaded " + config.sourceLanguage + " to " + config.targetLanguage + " from \"" +
               config.modelPath + "\"",
           LogLevel::info);
    // The tokenisers and the model move into the translator, which holds them for its whole life.
    return std::make_shared<ModelTranslator>(config, std::move(source), std::move(target),
                                             std::move(model));
}

std::shared_ptr<SplitHandler> SplitHandler::create(const SplitConfig& config, LogCallback log) {
    // An exception from the splitter's constructor becomes a logged null, the same as the
    // translator's failures.
    try {
        return std::make_shared<Splitter>(config);
    } catch (const std::exception& e) {
        report(log, std::string("cannot set up the sentence splitter: ") + e.what(),
               LogLevel::error);
        return nullptr;
    }
}

// The restorer has no state and takes nothing from its config or the log, so this call cannot
// fail.
std::shared_ptr<RestoreHandler> RestoreHandler::create(const RestoreConfig&, LogCallback) {
    return std::make_shared<Restorer>();
}

} // namespace q7l::internal
