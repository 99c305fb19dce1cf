/*
 * Checks the TransformerModel engine against the fixture reference outputs and against Reference,
 * a double-precision re-implementation of the same encoder-decoder and of greedy decoding. Random
 * models are generated by RandomTransformer and its ModelWriter into temporary folders kept in
 * dirs_, then loaded with TransformerModel::load and run through translate with DecodeOptions.
 * Other tests cover batching that gives each sentence what it gets alone, the ordering of
 * bestCandidates, the stop predicate, step limits, source truncation, and ModelError for broken or
 * truncated files. setProductPath changes a setting that outlives a test function, so cleanup
 * resets it after each one.
 */
#include "ModelWriter.h"
#include "OfflineTranslator/engine/Gemm.h"
#include "OfflineTranslator/engine/Search.h"
#include "OfflineTranslator/engine/TransformerModel.h"
#include "OfflineTranslator/engine/q7l_api.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <sstream>

using namespace q7l::engine;
using enginetest::ModelWriter;
using enginetest::RandomTransformer;
using enginetest::StoredType;

namespace {

const std::string fixtures = QUORINDEL_ENGINE_FIXTURES;

// Splits on any white space; an empty line gives an empty sentence, which the batch tests rely on.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& token : tokens)
        out += (out.empty() ? "" : " ") + token;
    return out;
}

// int8 lines of the fixtures that hinge on float rounding before a
// quantisation: the fixture README lists those that change with the order
// in which CTranslate2's float kernels sum. Our kernels sum in its 8-wide
// order where the processor has AVX2 and FMA, and then match them all.
bool hingesOnRounding(const QString& file, int line) {
    // __builtin_cpu_supports is a GCC/Clang builtin; the answer is computed once and then reused.
    static const bool eightWide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (eightWide)
        return false;
    // Keys are the file name without ".txt" (and without ".max256"), values are 1-based line
    // numbers.
    static const std::map<QString, std::vector<int>> lines = {
        {"rand-tied-eos3.int8-compute.beam2", {1}},
        {"rand-tied-eos3.int8-compute.beam4", {1}},
        {"rand-tied-eos7.int8-compute.beam4", {5}},
        {"rand-tied-eos7.int8-compute.beam5", {5}},
        {"rand-tied-float16.int8-compute.beam4", {8}},
        {"rand-tied-float16.int8-compute.beam5", {7, 8}},
        {"rand-tied-float16.int8-compute.beam10", {7}},
        {"rand-tied-int8.int8-compute.beam10", {3}},
        {"rand-untied-eos2.int8-compute.beam2", {5}},
        {"rand-untied-eos2.int8-compute.beam4", {1, 5}},
        {"rand-untied-eos2.int8-compute.beam5", {1, 5}},
        {"rand-untied-eos4.int8-compute.beam4", {6}},
    };
    const auto it = lines.find(file);
    return it != lines.end() &&
           std::find(it->second.begin(), it->second.end(), line) != it->second.end();
}

// Unlike a split that skips empty parts, empty lines are kept, so line numbers match the expected
// files one to one.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Straightforward double-precision computation of the same model and of
// greedy decoding, written independently of the engine.
class Reference {
public:
    explicit Reference(const RandomTransformer& m) : m_(m), d_(m.modelSize) {}

    struct Result {
        std::vector<int> ids;
        double score = 0;
    };

    Result greedy(const std::vector<int>& source, int maxSteps, int endId) const {
        // No forced sequence, so each step takes the highest logit.
        return decode(source, maxSteps, endId, nullptr);
    }

    // The score of a given target sequence (followed by the end token when
    // it is shorter than maxSteps).
    double scoreOf(const std::vector<int>& source, const std::vector<int>& target, int maxSteps,
                   int endId) const {
        return decode(source, maxSteps, endId, &target).score;
    }

private:
    Result decode(const std::vector<int>& source, int maxSteps, int endId,
                  const std::vector<int>* forced) const {
        // The encoder output is computed once and serves as keys and values for every decoder
        // step.
        const auto memory = encode(source);
        std::vector<std::vector<std::vector<double>>> selfStates(
            static_cast<size_t>(m_.decoderLayers));
        Result result;
        int previous = -1;
        double total = 0;
        size_t length = 0;
        for (int step = 0; step < maxSteps; ++step) {
            std::vector<double> x(static_cast<size_t>(d_));
            const auto& pos = v("decoder/position_encodings/encodings");
            // At step 0 there is no previous token, so the input is the position encoding alone;
            // later steps add the previous token's embedding scaled by sqrt(d_).
            for (int c = 0; c < d_; ++c)
                x[c] =
                    pos[static_cast<size_t>(step * d_ + c)] +
                    (previous < 0
                         ? 0.0
                         : v("decoder/embeddings/weight")[static_cast<size_t>(previous * d_ + c)] *
                               std::sqrt(double(d_)));
            for (int l = 0; l < m_.decoderLayers; ++l) {
                const std::string p = "decoder/layer_" + std::to_string(l);
                // One placeholder per step is pushed, then filled with this step's (normalised)
                // layer input, so layerInputs grows to step + 1 entries.
                selfStates[static_cast<size_t>(l)].push_back({});
                auto& layerInputs = selfStates[static_cast<size_t>(l)];
                // Self-attention over every step so far (their inputs are kept).
                auto in = m_.preNorm ? norm(x, p + "/self_attention/layer_norm") : x;
                layerInputs.back() = in;
                std::vector<std::vector<double>> keys, values;
                std::vector<double> query;
                // Keys and values of every past step are recomputed from their stored inputs,
                // which is slower than a cache but independent of the engine's own cache.
                for (size_t t = 0; t < layerInputs.size(); ++t) {
                    const auto qkv = linear(layerInputs[t], p + "/self_attention/linear_0");
                    keys.emplace_back(qkv.begin() + d_, qkv.begin() + 2 * d_);
                    values.emplace_back(qkv.begin() + 2 * d_, qkv.end());
                    // Only the newest step needs a query; attending over past keys alone plays the
                    // part of a causal mask.
                    if (t + 1 == layerInputs.size())
                        query.assign(qkv.begin(), qkv.begin() + d_);
                }
                residual(x, linear(attend(query, keys, values), p + "/self_attention/linear_1"),
                         p + "/self_attention/layer_norm");
                in = m_.preNorm ? norm(x, p + "/attention/layer_norm") : x;
                const auto q = linear(in, p + "/attention/linear_0");
                keys.clear();
                values.clear();
                for (const auto& row : memory) {
                    const auto kv = linear(row, p + "/attention/linear_1");
                    keys.emplace_back(kv.begin(), kv.begin() + d_);
                    values.emplace_back(kv.begin() + d_, kv.end());
                }
                residual(x, linear(attend(q, keys, values), p + "/attention/linear_2"),
                         p + "/attention/layer_norm");
                feedForward(x, p + "/ffn");
            }
            // Only pre-norm models have a final decoder layer norm.
            if (m_.preNorm)
                x = norm(x, "decoder/layer_norm");
            auto logits = linear(x, "decoder/projection");
            // The end token is forbidden at the first step, so the output has at least one token
            // whenever maxSteps > 0.
            if (step == 0)
                logits[static_cast<size_t>(endId)] = -std::numeric_limits<double>::infinity();
            // Log-softmax shifted by the maximum logit, so exp never overflows.
            double top = -std::numeric_limits<double>::infinity();
            for (const double z : logits)
                top = std::max(top, z);
            double sum = 0;
            for (const double z : logits)
                sum += std::exp(z - top);
            int best = 0;
            // Strict ">" keeps the lowest index among equal logits.
            for (int i = 1; i < static_cast<int>(logits.size()); ++i)
                if (logits[static_cast<size_t>(i)] > logits[static_cast<size_t>(best)])
                    best = i;
            // When scoring a given sequence, its tokens replace the choice, and once it runs out
            // the end token is forced.
            if (forced)
                best = step < static_cast<int>(forced->size())
                           ? (*forced)[static_cast<size_t>(step)]
                           : endId;
            // Each step adds the log-probability of the chosen token, the end token included when
            // reached.
            total += logits[static_cast<size_t>(best)] - top - std::log(sum);
            ++length;
            if (best == endId)
                break;
            result.ids.push_back(best);
            previous = best;
        }
        // The score is the mean over every scored step, e.g. two tokens then the end token give
        // three terms divided by 3; without an end token within maxSteps, length equals maxSteps.
        result.score = total / static_cast<double>(length);
        return result;
    }

    // at() throws for a variable the model lacks instead of inserting an empty one.
    const std::vector<float>& v(const std::string& name) const { return m_.values.at(name); }

    // Weights are row-major [output][input]; the output size comes from the bias length.
    std::vector<double> linear(const std::vector<double>& x, const std::string& prefix) const {
        const auto& w = v(prefix + "/weight");
        const auto& b = v(prefix + "/bias");
        std::vector<double> y(b.size());
        for (size_t o = 0; o < y.size(); ++o) {
            double sum = b[o];
            for (size_t i = 0; i < x.size(); ++i)
                sum += w[o * x.size() + i] * x[i];
            y[o] = sum;
        }
        return y;
    }

    // Layer norm with the population variance (divided by n) and the model's epsilon.
    std::vector<double> norm(const std::vector<double>& x, const std::string& prefix) const {
        double mean = 0, variance = 0;
        for (const double z : x)
            mean += z / static_cast<double>(x.size());
        for (const double z : x)
            variance += (z - mean) * (z - mean) / static_cast<double>(x.size());
        std::vector<double> y(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = (x[i] - mean) / std::sqrt(variance + m_.layerNormEpsilon) *
                       v(prefix + "/gamma")[i] +
                   v(prefix + "/beta")[i];
        return y;
    }

    // Post-norm applies the layer norm after the residual sum; pre-norm callers have already
    // normalised the sublayer's input instead.
    void residual(std::vector<double>& x, const std::vector<double>& sublayer,
                  const std::string& normPrefix) const {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += sublayer[i];
        if (!m_.preNorm)
            x = norm(x, normPrefix);
    }

    void feedForward(std::vector<double>& x, const std::string& p) const {
        auto hidden = linear(m_.preNorm ? norm(x, p + "/layer_norm") : x, p + "/linear_0");
        for (double& h : hidden) {
            // 0 is ReLU, 3 the erf form of GELU, any other value the tanh approximation of GELU.
            if (m_.activation == 0)
                h = std::max(h, 0.0);
            else if (m_.activation == 3)
                h = 0.5 * h * (1 + std::erf(h / std::sqrt(2.0)));
            else
                h = 0.5 * h * (1 + std::tanh(std::sqrt(2 / M_PI) * (h + 0.044715 * h * h * h)));
        }
        residual(x, linear(hidden, p + "/linear_1"), p + "/layer_norm");
    }

    std::vector<double> attend(const std::vector<double>& q,
                               const std::vector<std::vector<double>>& keys,
                               const std::vector<std::vector<double>>& values) const {
        // The model size is split into equal head slices; a head count that does not divide it
        // would drop the trailing channels.
        const int size = d_ / m_.heads;
        std::vector<double> out(static_cast<size_t>(d_), 0.0);
        for (int h = 0; h < m_.heads; ++h) {
            std::vector<double> w(keys.size());
            double top = -std::numeric_limits<double>::infinity();
            for (size_t t = 0; t < keys.size(); ++t) {
                double dot = 0;
                for (int c = h * size; c < (h + 1) * size; ++c)
                    dot += q[c] * keys[t][c];
                // Scaled dot product per head: the slice's dot product divided by sqrt of the
                // slice size.
                w[t] = dot / std::sqrt(double(size));
                top = std::max(top, w[t]);
            }
            double sum = 0;
            for (double& z : w)
                sum += (z = std::exp(z - top));
            for (size_t t = 0; t < keys.size(); ++t)
                for (int c = h * size; c < (h + 1) * size; ++c)
                    out[c] += w[t] / sum * values[t][c];
        }
        return out;
    }

    std::vector<std::vector<double>> encode(const std::vector<int>& ids) const {
        std::vector<std::vector<double>> x;
        const auto& pos = v("encoder/position_encodings/encodings");
        for (size_t t = 0; t < ids.size(); ++t) {
            std::vector<double> row(static_cast<size_t>(d_));
            for (int c = 0; c < d_; ++c)
                row[c] = v("encoder/embeddings_0/weight")[static_cast<size_t>(ids[t] * d_ + c)] *
                             std::sqrt(double(d_)) +
                         pos[t * d_ + c];
            x.push_back(row);
        }
        for (int l = 0; l < m_.encoderLayers; ++l) {
            const std::string p = "encoder/layer_" + std::to_string(l);
            std::vector<std::vector<double>> q, k, val;
            // Queries, keys and values of every row are computed before any row is updated, so
            // each position attends over this layer's input, not over rows already changed.
            for (const auto& row : x) {
                const auto qkv =
                    linear(m_.preNorm ? norm(row, p + "/self_attention/layer_norm") : row,
                           p + "/self_attention/linear_0");
                q.emplace_back(qkv.begin(), qkv.begin() + d_);
                k.emplace_back(qkv.begin() + d_, qkv.begin() + 2 * d_);
                val.emplace_back(qkv.begin() + 2 * d_, qkv.end());
            }
            for (size_t t = 0; t < x.size(); ++t) {
                residual(x[t], linear(attend(q[t], k, val), p + "/self_attention/linear_1"),
                         p + "/self_attention/layer_norm");
                feedForward(x[t], p + "/ffn");
            }
        }
        if (m_.preNorm)
            for (auto& row : x)
                row = norm(row, "encoder/layer_norm");
        return x;
    }

    // Held by reference: the RandomTransformer must outlive the Reference.
    const RandomTransformer& m_;
    int d_;
};

} // namespace

class TransformerModelTest : public QObject {
    Q_OBJECT

private:
    // Writes `model` into a fresh folder and returns its path.
    std::string writeModel(RandomTransformer& model, bool build = true) {
        // QTemporaryDir deletes its folder when destroyed, so each one is kept until the test
        // object goes away and the loaded model's files stay in place.
        dirs_.push_back(std::make_unique<QTemporaryDir>());
        // Callers that edit model.writer after building pass false, or the edits would be lost.
        if (build)
            model.build();
        const std::string folder = dirs_.back()->path().toStdString();
        model.write(folder);
        return folder;
    }

    std::vector<std::unique_ptr<QTemporaryDir>> dirs_;
    // The fixture models, loaded once each (per computation).
    std::map<std::string, std::unique_ptr<TransformerModel>> engines_;

private Q_SLOTS:
    // Every expected output of the reference decoder in the fixture folder
    // ("<model>.<compute>.beam<N>[.max256].txt"), on our own kernels and on
    // the libraries' products: tokens exactly, scores within 1e-4 (float
    // computation) or 1e-3 (int8), but for the int8 lines that hinge on
    // float rounding.
    void reproducesReferenceOutputs_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("path");
        const QStringList files = QDir(QString::fromStdString(fixtures + "/expected"))
                                      .entryList({"*.txt"}, QDir::Files, QDir::Name);
        QVERIFY(files.size() >= 100);
        // Every expected file is run twice: on the engine's own kernels and on the libraries'
        // products.
        for (const auto& [name, path] : {std::pair{"kernels", ProductPath::automatic},
                                         std::pair{"libraries", ProductPath::libraries}})
            for (const QString& file : files)
                QTest::addRow("%s %s", name, qPrintable(file)) << file << static_cast<int>(path);
    }

    void reproducesReferenceOutputs() {
        QFETCH(QString, file);
        QFETCH(int, path);
        // "rand-f32.int8-compute.beam4.txt" gives [rand-f32, int8-compute, beam4, txt]; a
        // ".max256" file has it as its fourth part.
        const QStringList parts = file.split('.');
        QVERIFY(parts.size() >= 4);
        const std::string model = parts[0].toStdString();
        const bool int8 = parts[1] == "int8-compute";
        QVERIFY(int8 || parts[1] == "float-compute");
        QVERIFY(parts[2].startsWith("beam"));
        DecodeOptions options;
        // mid(4) skips "beam", so "beam10" gives 10.
        options.beamSize = parts[2].mid(4).toInt();
        options.maxSteps = parts[3] == "max256" ? 256 : 30;
        const double tolerance = int8 ? 1e-3 : 1e-4;
        // The first two models were decoded from the first sample.
        const bool firstSample = model == "rand-f32" || model == "rand-int8";
        // The two models named here were decoded from sample.tok, all others from sample2.tok.
        const auto sources = lines(fixtures + (firstSample ? "/sample.tok" : "/sample2.tok"));
        const auto expected = lines(fixtures + "/expected/" + file.toStdString());
        QCOMPARE(expected.size(), sources.size());

        setProductPath(static_cast<ProductPath>(path));
        const auto key = model + (int8 ? "/int8" : "/float");
        auto& engine = engines_[key];
        // A load failure becomes a test failure that shows the ModelError message.
        try {
            if (!engine)
                engine = TransformerModel::load(fixtures + "/models/" + model,
                                                int8 ? ComputeType::int8 : ComputeType::float32);
        } catch (const ModelError& error) {
            QFAIL(error.what());
        }
        std::vector<std::vector<std::string>> batch;
        for (const auto& source : sources)
            batch.push_back(words(source));
        const auto results = engine->translate(batch, options);
        QCOMPARE(results.size(), sources.size());
        QString failures;
        for (size_t i = 0; i < expected.size(); ++i) {
            // Lines are numbered from 1 in the skip list, and the key drops the parts after the
            // beam size.
            if (int8 && hingesOnRounding(file.section('.', 0, 2), static_cast<int>(i + 1)))
                continue;
            const auto& line = expected[i];
            // Each line is "score ||| tokens"; the 5 skips the separator.
            const auto separator = line.find(" ||| ");
            QVERIFY(separator != std::string::npos);
            const std::string tokens = line.substr(separator + 5);
            const double score = std::stod(line.substr(0, separator));
            const std::string got = joined(results[i].tokens);
            // Written as !(diff <= tolerance) so a NaN score counts as a failure. Failures are
            // collected so one run reports every wrong line.
            if (got != tokens || !(std::fabs(results[i].score - score) <= tolerance))
                failures +=
                    QStringLiteral("line %1: score %2, expected %3\n got: %4\n expected: %5\n")
                        .arg(i + 1)
                        .arg(results[i].score, 0, 'f', 6)
                        .arg(score, 0, 'f', 6)
                        .arg(QString::fromStdString(got), QString::fromStdString(tokens));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
    }

    // Runs after every test function, so a row that chose the libraries' path cannot leak into the
    // next test.
    void cleanup() { setProductPath(ProductPath::automatic); }

    void matchesStraightforwardComputation_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("preNorm");
        QTest::addColumn<int>("activation");
        QTest::addColumn<bool>("tied");
        QTest::addColumn<int>("weightType");
        QTest::addColumn<bool>("config");
        // Activation 0, 3 and 1 are ReLU, GELU and GELU tanh, as in Reference::feedForward.
        const auto f32 = static_cast<int>(StoredType::float32);
        QTest::newRow("post-norm, ReLU") << 6 << false << 0 << false << f32 << true;
        QTest::newRow("pre-norm, GELU") << 6 << true << 3 << false << f32 << true;
        QTest::newRow("pre-norm, GELU tanh") << 6 << true << 1 << false << f32 << true;
        QTest::newRow("tied output projection") << 6 << false << 0 << true << f32 << true;
        QTest::newRow("float16 weights")
            << 6 << true << 0 << false << static_cast<int>(StoredType::float16) << true;
        QTest::newRow("int16 weights")
            << 6 << false << 0 << false << static_cast<int>(StoredType::int16) << true;
        QTest::newRow("int8 weights, float compute")
            << 6 << false << 3 << true << static_cast<int>(StoredType::int8) << true;
        QTest::newRow("version 4, no config.json") << 4 << false << 0 << false << f32 << false;
        QTest::newRow("version 5, no config.json") << 5 << true << 1 << false << f32 << false;
        QTest::newRow("layer norm epsilon from config.json")
            << 6 << true << 0 << false << f32 << true;
        // Embeddings and encoder weights large enough to be used from the
        // mapped file (the decoder's are copied).
        QTest::newRow("weights used from the mapped file")
            << 6 << true << 0 << false << f32 << true;
    }

    void matchesStraightforwardComputation() {
        QFETCH(int, version);
        QFETCH(bool, preNorm);
        QFETCH(int, activation);
        QFETCH(bool, tied);
        QFETCH(int, weightType);
        QFETCH(bool, config);
        RandomTransformer model;
        model.version = static_cast<uint32_t>(version);
        model.preNorm = preNorm;
        model.activation = activation;
        model.tiedProjection = tied;
        model.weightType = static_cast<StoredType>(weightType);
        model.writeConfig = config;
        model.seed = 7;
        // These two rows share column values with others and are told apart by their data tag.
        if (QByteArray(QTest::currentDataTag()) == "layer norm epsilon from config.json")
            model.layerNormEpsilon = 0.5;
        if (QByteArray(QTest::currentDataTag()) == "weights used from the mapped file") {
            // Larger sizes than the defaults, so the embedding and encoder weights pass the size
            // at which the engine uses them from the mapped file.
            model.modelSize = 64;
            model.heads = 4;
            model.ffnSize = 512;
            model.sourceVocabulary = 300;
            model.targetVocabulary = 300;
            model.range = 0.2f;
        }
        const auto engine = TransformerModel::load(writeModel(model), ComputeType::float32);
        const Reference reference(model);

        // Source ids: "<unk>" 0, "<s>" 1, "</s>" 2, "s<i>" i; target "</s>" is 1.
        const std::vector<std::vector<std::string>> sources = {
            {"s3", "s7", "s12", "s5"}, {"s19", "nowhere", "s4"}, {}};
        // Every source gets the end id 2 appended, "nowhere" maps to 0, and the empty source is
        // just {2}.
        const std::vector<std::vector<int>> ids = {{3, 7, 12, 5, 2}, {19, 0, 4, 2}, {2}};
        DecodeOptions options;
        options.beamSize = 1;
        options.maxSteps = 12;
        const auto results = engine->translate(sources, options);
        QCOMPARE(results.size(), sources.size());
        for (size_t i = 0; i < sources.size(); ++i) {
            // End id 1 in the target vocabulary.
            const auto expected = reference.greedy(ids[i], options.maxSteps, 1);
            std::vector<std::string> tokens;
            for (const int id : expected.ids)
                tokens.push_back(RandomTransformer::targetPiece(id));
            QCOMPARE(QString::fromStdString(joined(results[i].tokens)),
                     QString::fromStdString(joined(tokens)));
            // Greedy scores must agree within 1e-4 of the double-precision mean log-probability.
            QVERIFY2(
                std::fabs(results[i].score - expected.score) < 1e-4,
                qPrintable(QStringLiteral("%1 vs %2").arg(results[i].score).arg(expected.score)));
        }
    }

    // A file of the older layout that leaves options out gets that layout's
    // defaults: 8 heads, no "</s>" appended to the source.
    void olderLayoutDefaults() {
        RandomTransformer model;
        model.version = 5;
        model.heads = 8;
        model.writeConfig = false;
        model.seed = 5;
        model.build();
        // Removing these after build() and writing with build = false leaves a file without them.
        // The reference is still given 8 heads and no end id on the source, so the engine must
        // choose both by default.
        model.writer.remove("num_heads");
        model.writer.remove("with_source_eos");
        const auto engine = TransformerModel::load(writeModel(model, false), ComputeType::float32);
        const Reference reference(model);
        DecodeOptions options;
        options.beamSize = 1;
        options.maxSteps = 10;
        const auto results = engine->translate({{"s3", "s7", "s12"}}, options);
        const auto expected = reference.greedy({3, 7, 12}, options.maxSteps, 1);
        std::vector<std::string> tokens;
        for (const int id : expected.ids)
            tokens.push_back(RandomTransformer::targetPiece(id));
        QCOMPARE(QString::fromStdString(joined(results[0].tokens)),
                 QString::fromStdString(joined(tokens)));
        QVERIFY(std::fabs(results[0].score - expected.score) < 1e-4);
    }

    // Beam search (with its cache reordering) returns a hypothesis whose
    // score is the model's own score of that sequence.
    void beamScoreBelongsToItsTokens() {
        RandomTransformer model;
        model.preNorm = true;
        model.activation = 3;
        model.seed = 11;
        const auto engine = TransformerModel::load(writeModel(model), ComputeType::float32);
        const Reference reference(model);
        const std::vector<std::vector<std::string>> sources = {{"s3", "s9", "s4"},
                                                               {"s8", "s8", "s15", "s6"}};
        const std::vector<std::vector<int>> ids = {{3, 9, 4, 2}, {8, 8, 15, 6, 2}};
        // Without a length penalty the score is the plain log-probability,
        // and the search may stop as soon as the best candidate ends.
        for (const float penalty : {1.0f, 0.0f})
            for (const int beam : {2, 5}) {
                DecodeOptions options;
                options.beamSize = beam;
                options.maxSteps = 15;
                options.lengthPenalty = penalty;
                const auto results = engine->translate(sources, options);
                QCOMPARE(results.size(), sources.size());
                for (size_t i = 0; i < results.size(); ++i) {
                    std::vector<int> target;
                    for (const auto& token : results[i].tokens)
                        target.push_back(RandomTransformer::targetId(token));
                    // The end token counts as a step unless all 15 steps were used, e.g. 4 tokens
                    // then the end give a length of 5.
                    const size_t length = target.size() + (target.size() < 15 ? 1 : 0);
                    // With penalty 1 the score is the mean log-probability; with penalty 0 it is
                    // the sum, so the reference mean is multiplied by the length and the tolerance
                    // widened to 15 terms.
                    const double expected = reference.scoreOf(ids[i], target, 15, 1) *
                                            (penalty == 0 ? static_cast<double>(length) : 1.0);
                    QVERIFY2(std::fabs(results[i].score - expected) <
                                 1e-4 * (penalty == 0 ? 15 : 1),
                             qPrintable(QStringLiteral("penalty %1, beam %2: %3 vs %4")
                                            .arg(penalty)
                                            .arg(beam)
                                            .arg(results[i].score)
                                            .arg(expected)));
                }
            }
    }

    // Sentences decoded together come back in the caller's order with the
    // tokens and scores each gets alone, whatever the thread count, greedy
    // and beam (sentences of 7 to 70 pieces and one with none, finishing at
    // different steps; the tiny-vocabulary model starts every beam at once).
    void batchGivesWhatEachGetsAlone_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("int8");
        QTest::addColumn<int>("beam");
        for (const char* model : {"rand-tied-eos7", "rand-untied-eos4", "rand-tails"})
            for (const bool int8 : {false, true})
                for (const int beam : {1, 4, 10})
                    QTest::addRow("%s %s beam %d", model, int8 ? "int8" : "float", beam)
                        << QString(model) << int8 << beam;
        QTest::addRow("tiny vocabulary, beam 3") << QString() << false << 3;
    }

    void batchGivesWhatEachGetsAlone() {
        QFETCH(QString, model);
        QFETCH(bool, int8);
        QFETCH(int, beam);
        std::string folder;
        std::vector<std::vector<std::string>> sources;
        if (model.isEmpty()) {
            RandomTransformer tiny;
            // A target vocabulary of 5 pieces, so every beam fills at the first step.
            tiny.targetVocabulary = 5;
            tiny.seed = 5;
            folder = writeModel(tiny);
            sources = {{"s3", "s4", "s9"}, {"s5"}, {}, {"s7", "s7", "s8", "s3", "s12"}};
        } else {
            folder = fixtures + "/models/" + model.toStdString();
            for (const auto& line : lines(fixtures + "/sample2.tok"))
                sources.push_back(words(line));
            // An empty sentence is inserted at index 3 among the sample sentences.
            sources.insert(sources.begin() + 3, std::vector<std::string>{});
        }
        const auto engine =
            TransformerModel::load(folder, int8 ? ComputeType::int8 : ComputeType::float32);
        DecodeOptions options;
        options.beamSize = beam;
        options.maxSteps = 30;
        std::vector<Hypothesis> alone;
        for (const auto& source : sources)
            alone.push_back(engine->translate({source}, options).at(0));
        for (const int threads : {1, 3}) {
            options.threads = threads;
            const auto together = engine->translate(sources, options);
            QCOMPARE(together.size(), sources.size());
            for (size_t i = 0; i < sources.size(); ++i) {
                QCOMPARE(QString::fromStdString(joined(together[i].tokens)),
                         QString::fromStdString(joined(alone[i].tokens)));
                // Scores must be exactly equal, not just close: batching and thread count may not
                // change any arithmetic.
                QCOMPARE(together[i].score, alone[i].score);
            }
        }
    }

    // A request larger than one batch is decoded in several; the stop
    // predicate is asked before each, and answering true stops it.
    // The beam candidates come out as a partial sort of all continuations
    // leaves them, ties (a few distinct values only), -inf and NaN
    // included, with and without the rows' scores so far.
    void bestCandidatesFollowPartialSort_data() {
        QTest::addColumn<int>("beams");
        QTest::addColumn<int>("vocabulary");
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("scored");
        for (const int beams : {1, 4, 10})
            for (const int vocabulary : {3, 37, 1000})
                for (const int levels : {3, 1000})
                    for (const bool scored : {false, true})
                        QTest::addRow("%d x %d, %d values%s", beams, vocabulary, levels,
                                      scored ? ", scored" : "")
                            << beams << vocabulary << levels << scored;
    }

    void bestCandidatesFollowPartialSort() {
        QFETCH(int, beams);
        QFETCH(int, vocabulary);
        QFETCH(int, levels);
        QFETCH(bool, scored);
        // The seed depends only on the row's parameters, so every run sees the same values.
        std::mt19937 random(static_cast<unsigned>(beams * 7919 + vocabulary * 31 + levels));
        std::uniform_int_distribution<int> level(0, levels - 1);
        std::uniform_int_distribution<int> rare(0, 60);
        const int64_t total = int64_t(beams) * vocabulary;
        std::vector<float> logProbs(static_cast<size_t>(total));
        for (float& value : logProbs) {
            const int pick = rare(random);
            // About one value in 61 is -inf and one NaN; the rest sit on `levels` evenly spaced
            // values, so with 3 levels most values tie.
            value = pick == 0   ? -std::numeric_limits<float>::infinity()
                    : pick == 1 ? std::numeric_limits<float>::quiet_NaN()
                                : -0.25f * static_cast<float>(level(random));
        }
        std::vector<float> scores(static_cast<size_t>(beams));
        // Row scores take only three values, 0, -0.5 and -1, so ties survive adding them.
        for (float& score : scores)
            score = -0.5f * static_cast<float>(level(random) % 3);
        std::vector<float> flat(logProbs.size());
        for (int64_t i = 0; i < total; ++i)
            flat[i] = scored ? scores[i / vocabulary] + logProbs[i] : logProbs[i];
        for (const int64_t count : {int64_t(2), int64_t(8), int64_t(20)}) {
            // Never more candidates than values: 1 x 3 with count 8 asks for 3.
            const int64_t candidates = std::min(count, total);
            std::vector<int32_t> expected(static_cast<size_t>(total));
            std::iota(expected.begin(), expected.end(), 0);
            // bestCandidates must return the very indices, in the same order, that
            // std::partial_sort with ">" leaves, ties and NaN included.
            std::partial_sort(expected.begin(), expected.begin() + candidates, expected.end(),
                              [&](int32_t a, int32_t b) { return flat[a] > flat[b]; });
            expected.resize(static_cast<size_t>(candidates));
            QCOMPARE(bestCandidates(logProbs.data(), scored ? scores.data() : nullptr, beams,
                                    vocabulary, candidates),
                     expected);
        }
    }

    void stopIsAskedBetweenBatches() {
        RandomTransformer model;
        model.seed = 9;
        // 256 positions so the 200-piece sources fit without being cut.
        model.positions = 256;
        const auto engine = TransformerModel::load(writeModel(model), ComputeType::float32);
        std::vector<std::string> sentence;
        for (int i = 0; i < 199; ++i)
            sentence.push_back("s" + std::to_string(3 + i % 17));
        // 200 pieces each with "</s>": ten to a batch, three batches.
        const std::vector<std::vector<std::string>> sources(25, sentence);
        DecodeOptions options;
        // Only batching matters here, so two decoding steps keep 25 long sentences quick.
        options.maxSteps = 2;
        int asked = 0;
        // Answers false for the first 99 calls, so it never stops; asked reaching 3 shows it was
        // asked once per batch.
        const auto results = engine->translate(sources, options, [&] { return ++asked > 99; });
        QCOMPARE(results.size(), sources.size());
        QCOMPARE(asked, 3);
        asked = 0;
        bool stopped = false;
        try {
            // True on the second call, i.e. before the second batch: translate throws
            // TranslationStopped and the third batch is never asked about.
            engine->translate(sources, options, [&] { return ++asked == 2; });
        } catch (const q7l::TranslationStopped&) {
            stopped = true;
        }
        QVERIFY(stopped);
        QCOMPARE(asked, 2);
    }

    // Without the end token the decoder runs for exactly maxSteps; int8
    // computation runs the same model without failing.
    void stepLimitAndInt8Computation() {
        RandomTransformer model;
        model.seed = 3;
        const std::string folder = writeModel(model);
        for (const ComputeType compute : {ComputeType::float32, ComputeType::int8}) {
            const auto engine = TransformerModel::load(folder, compute);
            DecodeOptions options;
            options.maxSteps = 17;
            // With the end token suppressed, the decoder must use all 17 steps, greedy and beam
            // alike.
            options.suppressEndToken = true;
            for (const int beam : {1, 3}) {
                options.beamSize = beam;
                const auto results = engine->translate({{"s3", "s4"}}, options);
                QCOMPARE(results.size(), size_t(1));
                QCOMPARE(results[0].tokens.size(), size_t(17));
                for (const auto& token : results[0].tokens)
                    QVERIFY(token != "</s>");
            }
            // Zero steps give an empty output, and an empty batch gives an empty result list.
            options.maxSteps = 0;
            QVERIFY(engine->translate({{"s3"}}, options)[0].tokens.empty());
            QVERIFY(engine->translate({}, options).empty());
        }
    }

    // A source longer than the position table is cut, not read past it.
    void longSourceIsCut() {
        RandomTransformer model;
        model.positions = 32;
        // Source and output are both capped by the 32-entry position table: 100 source pieces and
        // 300 steps still give exactly 32 tokens.
        const auto engine = TransformerModel::load(writeModel(model), ComputeType::automatic);
        DecodeOptions options;
        options.maxSteps = 300; // beyond the table as well
        options.suppressEndToken = true;
        options.beamSize = 1;
        const auto results = engine->translate({std::vector<std::string>(100, "s5")}, options);
        QCOMPARE(results[0].tokens.size(), size_t(32));
    }

    void rejectsBrokenModels_data() {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown variable") << "unknown"
                                          << "does not know: \"decoder/mystery\"";
        QTest::newRow("wrong shape") << "shape"
                                     << "has the shape [15]";
        // A float32 shape of [4] needs 16 bytes but is given 8.
        QTest::newRow("byte count") << "bytes"
                                    << "holds 8 bytes where its shape needs 16";
        QTest::newRow("missing variable")
            << "missing"
            << "missing variable \"decoder/layer_0/ffn/linear_1/weight\"";
        QTest::newRow("version 3") << "version3"
                                   << "unsupported binary version 3";
        QTest::newRow("version 7") << "version7"
                                   << "unsupported binary version 7";
        QTest::newRow("activation") << "activation"
                                    << "unsupported activation";
        QTest::newRow("heads") << "heads"
                               << "does not divide the model size";
        QTest::newRow("int8 without scale")
            << "scale"
            << "missing variable \"decoder/layer_0/attention/linear_0/weight_scale\", the scales "
               "of the integer weight";
        QTest::newRow("dangling alias") << "alias"
                                        << "names the unknown variable";
        QTest::newRow("trailing bytes") << "trailing"
                                        << "unexpected bytes at the end";
        // Three special pieces plus s3 to s18 make 19 source pieces.
        QTest::newRow("vocabulary size") << "vocabulary"
                                         << "the source vocabulary has 19 pieces";
        // The target list has "<unk>" and 23 other pieces but no "</s>".
        QTest::newRow("no end token") << "eos"
                                      << "has no \"</s>\"";
        QTest::newRow("no vocabulary") << "novocab"
                                       << "cannot open";
        QTest::newRow("malformed config") << "config"
                                          << "malformed JSON";
        QTest::newRow("aliased int8 weight without scales")
            << "aliasscale"
            << "missing variable \"decoder/layer_0/attention/linear_2/weight_scale\", the scales "
               "of the integer weight \"decoder/layer_0/attention/linear_2/weight\" (asked for "
               "as \"decoder/layer_0/self_attention/linear_1/weight_scale\")";
        QTest::newRow("multi-query attention") << "mqa"
                                               << "multi-query attention";
        QTest::newRow("no model file") << "nomodel"
                                       << "cannot open";
    }

    void rejectsBrokenModels() {
        QFETCH(QString, breakage);
        QFETCH(QString, message);
        RandomTransformer model;
        model.build();
        // Edits go to the writer after build() and the folder is written with build = false, so
        // they reach model.bin. The version and alias-scale rows rebuild first because their
        // changes affect the whole build.
        ModelWriter& w = model.writer;
        const auto b = breakage.toStdString();
        if (b == "unknown")
            w.addFloats("decoder/mystery", {2}, {1, 2});
        else if (b == "shape")
            w.addFloats("encoder/layer_1/ffn/linear_1/bias", {15}, std::vector<float>(15));
        else if (b == "bytes")
            w.add("encoder/layer_0/ffn/layer_norm/beta", {4}, StoredType::float32,
                  std::vector<uint8_t>(8));
        else if (b == "missing")
            w.remove("decoder/layer_0/ffn/linear_1/weight");
        else if (b == "version3" || b == "version7") {
            model.version = b == "version3" ? 3 : 7;
            model.build();
        } else if (b == "activation")
            w.addInt8Scalar("decoder/activation", 2);
        else if (b == "heads")
            w.addInt16Scalar("encoder/num_heads", 3);
        else if (b == "scale")
            w.addValues<int8_t>("decoder/layer_0/attention/linear_0/weight", {16, 16},
                                StoredType::int8, std::vector<int8_t>(256, 1));
        else if (b == "alias")
            w.alias("decoder/extra", "decoder/nothing");
        else if (b == "aliasscale") {
            // A weight shared through an alias has the scales of its target.
            model.weightType = StoredType::int8;
            model.build();
            const std::string self = "decoder/layer_0/self_attention/linear_1/weight";
            w.remove(self);
            w.remove(self + "_scale");
            w.alias(self, "decoder/layer_0/attention/linear_2/weight");
            w.remove("decoder/layer_0/attention/linear_2/weight_scale");
        } else if (b == "mqa")
            w.addInt8Scalar("encoder/multi_query_attention", 1);
        const std::string folder = writeModel(model, false);
        // These breakages replace or delete files after writing, so model.bin itself stays intact
        // except in the "trailing" row.
        if (b == "trailing") {
            auto bytes = w.bytes();
            bytes.push_back(0);
            ModelWriter::writeBytes(folder + "/model.bin", bytes);
        } else if (b == "vocabulary") {
            std::string text = "<unk>\n<s>\n</s>\n";
            for (int i = 3; i < 19; ++i)
                text += RandomTransformer::piece('s', i) + "\n";
            ModelWriter::writeText(folder + "/source_vocabulary.txt", text);
        } else if (b == "eos") {
            std::string text = "<unk>\n";
            for (int i = 1; i < 24; ++i)
                text += RandomTransformer::piece('t', i) + "\n";
            ModelWriter::writeText(folder + "/target_vocabulary.txt", text);
        } else if (b == "novocab") {
            QFile::remove(QString::fromStdString(folder + "/target_vocabulary.txt"));
        } else if (b == "config") {
            ModelWriter::writeText(folder + "/config.json", "{\"eos_token\": \"</s>\",");
        } else if (b == "nomodel") {
            QFile::remove(QString::fromStdString(folder + "/model.bin"));
        }
        try {
            // Loading with the default compute type must throw ModelError containing the expected
            // message; a successful load fails the test.
            TransformerModel::load(folder);
            QFAIL("the model loaded");
        } catch (const ModelError& error) {
            QVERIFY2(std::string(error.what()).find(message.toStdString()) != std::string::npos,
                     error.what());
        }
    }

    // Every prefix of a valid file is refused with ModelError (and read
    // nothing past its end, which the sanitiser builds check as well).
    void rejectsEveryTruncation() {
        RandomTransformer model;
        // int8 weights and a tied projection make the file include weight scales and shared
        // weights, so prefixes also cut through those.
        model.weightType = StoredType::int8;
        model.tiedProjection = true;
        const std::string folder = writeModel(model);
        const auto bytes = model.writer.bytes();
        // The intact file must load, so every refusal below comes from the truncation alone.
        QVERIFY(TransformerModel::load(folder) != nullptr);
        int refused = 0;
        // Steps of 1 + length / 40 try every length up to 40 bytes, then spacings growing about
        // 2.5% per step, e.g. 11 bytes at length 400.
        for (size_t length = 0; length < bytes.size(); length += 1 + length / 40) {
            ModelWriter::writeBytes(folder + "/model.bin",
                                    std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
            try {
                TransformerModel::load(folder);
            } catch (const ModelError&) {
                ++refused;
                continue;
            }
            QFAIL(qPrintable(QStringLiteral("a file cut at %1 bytes loaded").arg(length)));
        }
        // Over a hundred refused prefixes shows the loop covered the file densely, not just a few
        // cuts.
        QVERIFY(refused > 100);
    }
};

QUORINDEL_TEST(TransformerModelTest)
#include "tst_TransformerModel.moc"
