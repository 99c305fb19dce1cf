// Offline engine: load time and decoding speed (target tokens per second)
// of a random Transformer of the usual size (6 + 6 layers, d_model 512,
// FFN 2048, 8 heads, 32,000-piece vocabularies), with float32 and int8
// weights. Greedy and beam-4 decoding run for a fixed number of steps (the
// end token is held back), so every run decodes the same amount:
// - one sentence of 20 pieces, `steps` steps, one thread;
// - a request of 32 sentences of 32 pieces, 32 steps each, at one thread
//   and at four.
// With "libraries", the decoding steps use OpenBLAS and oneDNN throughout
// instead of our own kernels (the path of processors without AVX2).
//
// With --reference PROGRAM, each figure is followed by the same decoding
// run by PROGRAM (see reference_ctranslate2.cpp), taking turns five times,
// and the median of the rounds' ratios; PROGRAM is called as
//   PROGRAM MODEL_FOLDER float32|int8 THREADS BEAM STEPS SENTENCES_FILE REPEATS
// and prints its median target tokens per second.
//
// The load is also measured in a fresh process (the program runs itself
// with "load <folder>"), with the process's peak memory once the model is
// loaded, against the size of the model file.
//
// With --only TEXT, only the side-by-side figures whose line (the model's
// type, then the line's name and search, e.g. "float32 32 sentences,
// 1 thread beam 4") contains TEXT are measured: no text, no loads. With
// --models FOLDER the models are written there, or taken from there when
// an earlier run wrote them, and kept (to profile a line without writing
// the models each time).
//
//   bench_offline_engine [steps] [libraries] [--reference PROGRAM] [--only TEXT]
//                        [--models FOLDER]

#include "OfflineTranslator/engine/Gemm.h"
#include "OfflineTranslator/engine/ModelWriter.h" // from tests/
#include "OfflineTranslator/engine/TransformerModel.h"
#include "OfflineTranslator/engine/q7l_api.h"

#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decoding is bound by memory bandwidth (every step reads all decoder
// weights), so the figures depend on what else the machine is doing.
std::string loadAverage() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file)
        return "unknown";
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    std::string value = read ? text : "unknown";
    return value.substr(0, value.find(' '));
}

// The process's peak resident memory so far, in bytes (0 when unknown).
double peakMemory() {
    return double(bench::statusBytes("VmHWM"));
}

// The child's side: loads the model once and prints the time taken, the
// peak memory before and after loading.
int loadOnce(const std::string& folder) {
    const double before = peakMemory();
    const auto start = Clock::now();
    const auto model = q7l::engine::TransformerModel::load(folder);
    const double seconds = secondsSince(start);
    std::printf("%.6f %.0f %.0f\n", seconds, before, peakMemory());
    return model ? 0 : 1;
}

struct FreshLoad {
    double seconds = 0;
    double peak = 0;       // bytes, the whole process
    double beforeLoad = 0; // bytes, the process's peak before the model
};

// Loads `folder` in a fresh process of this program.
bool loadInFreshProcess(const std::string& folder, FreshLoad& out) {
    const std::string command =
        "'/proc/" + std::to_string(getpid()) + "/exe' load '" + folder + "'";
    std::FILE* child = popen(command.c_str(), "r");
    if (!child)
        return false;
    const bool read =
        std::fscanf(child, "%lf %lf %lf", &out.seconds, &out.beforeLoad, &out.peak) == 3;
    return pclose(child) == 0 && read;
}

void writeModel(const std::string& folder, enginetest::StoredType type) {
    std::filesystem::create_directories(folder);
    enginetest::RandomTransformer model;
    model.encoderLayers = 6;
    model.decoderLayers = 6;
    model.modelSize = 512;
    model.heads = 8;
    model.ffnSize = 2048;
    model.sourceVocabulary = 32000;
    model.targetVocabulary = 32000;
    model.positions = 1024;
    model.range = 0.05f;
    model.weightType = type;
    model.keepValues = false;
    model.build();
    model.write(folder);
}

// A decoding to measure: sentences, steps, threads, beam.
struct Run {
    std::vector<std::vector<std::string>> sentences;
    int steps = 0;
    int threads = 1;
    int beam = 1;
};

double processorSeconds();

// Target tokens per second of our engine, the median of `repeats` runs;
// `perProcessorSecond` (when given) gets the median tokens per second of
// processor time, which other programs on the machine disturb less.
double ourRate(const q7l::engine::TransformerModel& model, const Run& run, int repeats,
               double* perProcessorSecond = nullptr) {
    q7l::engine::DecodeOptions options;
    options.beamSize = run.beam;
    options.maxSteps = run.steps;
    options.suppressEndToken = true;
    options.threads = run.threads;
    std::vector<double> rates, processorRates;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        const double processor = processorSeconds();
        const auto results = model.translate(run.sentences, options);
        const double seconds = secondsSince(start);
        const double busy = processorSeconds() - processor;
        size_t tokens = 0;
        for (const auto& result : results)
            tokens += result.tokens.size();
        rates.push_back(static_cast<double>(tokens) / seconds);
        processorRates.push_back(static_cast<double>(tokens) / busy);
    }
    if (perProcessorSecond)
        *perProcessorSecond = bench::median(processorRates);
    return bench::median(rates);
}

// The reference program's figure for the same decoding (0 when it failed).
double referenceRate(const std::string& program, const std::string& folder, const char* type,
                     const Run& run, int repeats, const std::string& scratch) {
    const std::string file = scratch + "/sentences.txt";
    {
        std::ofstream out(file);
        for (const auto& sentence : run.sentences) {
            for (size_t i = 0; i < sentence.size(); ++i)
                out << (i ? " " : "") << sentence[i];
            out << '\n';
        }
    }
    const std::string command = "'" + program + "' '" + folder + "' " + type + " " +
                                std::to_string(run.threads) + " " + std::to_string(run.beam) +
                                " " + std::to_string(run.steps) + " '" + file + "' " +
                                std::to_string(repeats) + " 2>/dev/null";
    std::FILE* child = popen(command.c_str(), "r");
    if (!child)
        return 0;
    double rate = 0;
    const bool read = std::fscanf(child, "%lf", &rate) == 1;
    return pclose(child) == 0 && read ? rate : 0;
}

// Processor time of the whole process so far, in seconds.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A text of 20,000 characters translated through the handlers as the
// application's offline translator configures them (thread count 0: the
// machine's processors, at most four), with the small fixture model: wall
// time, processor time and how many processors that kept busy on average.
void translateText(const std::string& fixtures) {
    std::ifstream in(fixtures + "/sample2.src");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    if (lines.empty()) {
        std::printf("text: no sample text in %s\n", fixtures.c_str());
        return;
    }
    std::string text;
    for (size_t i = 0; text.size() < 20000; ++i)
        text += lines[i % lines.size()] + (i % 5 == 4 ? "\n" : " ");
    text.resize(20000);
    using namespace q7l::internal;
    TranslatorConfig base;
    base.beamSize = 2;
    for (const int threads : {1, 0}) {
        base.threads = threads;
        const auto translator = TranslatorHandler::create(
            TranslatorHandler::updateTranslateConfigByPath(fixtures + "/models/rand-f32", "source",
                                                           "target", base),
            {});
        const auto splitter = SplitHandler::create(SplitConfig{}, {});
        if (!translator || !splitter) {
            std::printf("text: the fixture model cannot be loaded\n");
            return;
        }
        const auto split = splitter->split(text);
        const auto start = Clock::now();
        const double processor = processorSeconds();
        const auto translated = translator->translate(split);
        const double wall = secondsSince(start);
        const double busy = processorSeconds() - processor;
        std::printf("20,000-character text (%zu sentences), beam 2, threads %s: %.2f s, "
                    "processor time %.2f s, %.1f processors busy\n",
                    split.pieces.size(), threads ? "1" : "0 (automatic)", wall, busy, busy / wall);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "load")
        return loadOnce(argv[2]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures as they come
    std::string reference;
    std::string only;
    std::string models;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--reference" && i + 1 < argc)
            reference = argv[++i];
        else if (std::string(argv[i]) == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (std::string(argv[i]) == "--models" && i + 1 < argc)
            models = argv[++i];
        else
            arguments.push_back(argv[i]);
    }
    const int steps = !arguments.empty() ? std::max(1, std::atoi(arguments[0].c_str())) : 100;
    const bool librariesOnly = arguments.size() > 1 && arguments[1] == "libraries";
    if (librariesOnly)
        q7l::engine::setProductPath(q7l::engine::ProductPath::libraries);
    const auto chosen = [&](const std::string& line) {
        return only.empty() || line.find(only) != std::string::npos;
    };
    if (only.empty())
        translateText(QUORINDEL_ENGINE_FIXTURES);
    char pattern[] = "/tmp/bench_offline_engine.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;

    std::vector<std::string> source;
    for (int i = 0; i < 20; ++i)
        source.push_back(enginetest::RandomTransformer::piece('s', 100 + 37 * i));
    // The request: 32 sentences of 32 pieces.
    std::vector<std::vector<std::string>> request(32);
    for (size_t s = 0; s < request.size(); ++s)
        for (int i = 0; i < 32; ++i)
            request[s].push_back(enginetest::RandomTransformer::piece(
                's', 3 + static_cast<int>((s * 7919 + static_cast<size_t>(i) * 104729) % 31990)));

    struct Case {
        const char* name;
        enginetest::StoredType type;
        double greedyTarget;
        double freshLoadTarget; // seconds
        double memoryTarget;    // peak memory over the file's size
    };
    const Case cases[] = {{"float32", enginetest::StoredType::float32, 100, 1.0, 1.1},
                          {"int8", enginetest::StoredType::int8, 200, 0.3, 1.3}};
    std::printf("%d decoding steps for one sentence, %s, load average %s\n", steps,
                librariesOnly ? "libraries only" : "fastest kernels", loadAverage().c_str());
    bool allMet = true;
    for (const Case& c : cases) {
        // Side by side: each figure of ours, then the reference's.
        struct Row {
            std::string line;
            Run run;
        };
        std::vector<Row> rows;
        for (const auto& [name, run] :
             {std::pair<const char*, Run>{"one sentence, 1 thread", {{source}, steps, 1, 1}},
              {"32 sentences, 1 thread", {request, 32, 1, 1}},
              {"32 sentences, 4 threads", {request, 32, 4, 1}}})
            for (const int beam : {1, 4}) {
                char line[64];
                std::snprintf(line, sizeof line, "%-24s %-8s", name, beam == 1 ? "greedy" : "beam 4");
                Row row{line, run};
                row.run.beam = beam;
                const std::string words = std::string(c.name) + " " + name +
                                          (beam == 1 ? " greedy" : " beam 4");
                if (chosen(words))
                    rows.push_back(std::move(row));
            }
        if (rows.empty())
            continue;
        const std::string folder = (models.empty() ? root : models) + "/" + c.name;
        auto start = Clock::now();
        if (models.empty() || !std::filesystem::exists(folder + "/model.bin"))
            writeModel(folder, c.type);
        const auto fileSize =
            static_cast<double>(std::filesystem::file_size(folder + "/model.bin"));
        std::printf("%s model written in %.1f s (%.0f MB)\n", c.name, secondsSince(start),
                    fileSize / 1e6);

        std::unique_ptr<q7l::engine::TransformerModel> model;
        if (only.empty()) {
            std::vector<double> freshSeconds, peaks, increases;
            for (int i = 0; i < 5; ++i) {
                FreshLoad fresh;
                if (!loadInFreshProcess(folder, fresh)) {
                    std::printf("  the load in a fresh process failed\n");
                    allMet = false;
                    break;
                }
                freshSeconds.push_back(fresh.seconds);
                peaks.push_back(fresh.peak);
                increases.push_back(fresh.peak - fresh.beforeLoad);
            }
            if (!freshSeconds.empty()) {
                const double seconds = bench::median(freshSeconds);
                const double ratio = bench::median(peaks) / fileSize;
                allMet &= seconds < c.freshLoadTarget && ratio <= c.memoryTarget;
                std::printf("  load in a fresh process: %.3f s (target < %.1f s: %s)\n", seconds,
                            c.freshLoadTarget, bench::verdict(seconds < c.freshLoadTarget));
                std::printf("  peak memory after loading: %.0f MB, %.2f x the file (target <= %.1f: "
                            "%s); %.0f MB above the process's peak before the load\n",
                            bench::median(peaks) / 1e6, ratio, c.memoryTarget,
                            bench::verdict(ratio <= c.memoryTarget), bench::median(increases) / 1e6);
            }

            std::vector<double> loads;
            for (int i = 0; i < 3; ++i) {
                model.reset();
                start = Clock::now();
                model = q7l::engine::TransformerModel::load(folder);
                loads.push_back(secondsSince(start));
            }
            const double load = bench::median(loads);
            allMet &= load < 1.0;
            std::printf("  load in this process: %.3f s (target < 1 s: %s)\n", load,
                        bench::verdict(load < 1.0));

            for (const int beam : {1, 4}) {
                const double rate = ourRate(*model, {{source}, steps, 1, beam}, 3);
                if (beam == 1) {
                    allMet &= rate >= c.greedyTarget;
                    std::printf("  greedy: %.1f tokens/s (target >= %.0f: %s)\n", rate, c.greedyTarget,
                                bench::verdict(rate >= c.greedyTarget));
                } else {
                    std::printf("  beam 4: %.1f tokens/s\n", rate);
                }
            }
        } else {
            model = q7l::engine::TransformerModel::load(folder);
        }

        std::printf("  %-24s %-8s %10s %10s %7s   (load average %s)\n", "tokens/s", "", "ours",
                    reference.empty() ? "" : "reference", reference.empty() ? "" : "ratio",
                    loadAverage().c_str());
        for (const Row& row : rows) {
            // With the reference, the two take turns five times, each
            // round's two figures taken back to back: the machine's memory
            // bandwidth, which bounds both, drifts over seconds with what
            // else runs on the host, so the ratio is the median of the
            // rounds' ratios, and each figure the median of its rounds.
            // How fast a process streams its weights also depends on the
            // memory it was given, so, as the reference starts afresh
            // every time, ours loads its model again every time.
            const int rounds = reference.empty() ? 1 : 5;
            std::vector<double> ourRates, theirRates, ratios, processorRates;
            for (int round = 0; round < rounds; ++round) {
                if (!reference.empty()) {
                    model.reset();
                    model = q7l::engine::TransformerModel::load(folder);
                }
                double processorRate = 0;
                ourRates.push_back(ourRate(*model, row.run, only.empty() ? 3 : 5, &processorRate));
                processorRates.push_back(processorRate);
                if (!reference.empty()) {
                    theirRates.push_back(
                        referenceRate(reference, folder, c.name, row.run, 3, root));
                    if (theirRates.back() > 0)
                        ratios.push_back(ourRates.back() / theirRates.back());
                }
            }
            const double ours = bench::median(ourRates);
            const double processorRate = bench::median(processorRates);
            const bool failed = std::find(theirRates.begin(), theirRates.end(), 0.0) != theirRates.end();
            const double theirs = theirRates.empty() || failed ? 0 : bench::median(theirRates);
            if (theirs > 0)
                std::printf("  %s %10.1f %10.1f %7.2f   (rounds %.2f to %.2f)\n", row.line.c_str(),
                            ours, theirs, bench::median(ratios),
                            *std::min_element(ratios.begin(), ratios.end()),
                            *std::max_element(ratios.begin(), ratios.end()));
            else
                std::printf("  %s %10.1f\n", row.line.c_str(), ours);
            if (!only.empty())
                std::printf("  %s %10.1f per second of processor time\n", row.line.c_str(),
                            processorRate);
        }
    }
    std::filesystem::remove_all(root);
    return allMet ? 0 : 1;
}
