// Offline engine: load time and decoding speed (target tokens per second,
// one thread) of a random Transformer of the usual size (6 + 6 layers,
// d_model 512, FFN 2048, 8 heads, 32,000-piece vocabularies), with float32
// and int8 weights. Greedy and beam-4 decoding run for a fixed number of
// steps (the end token is held back), so every run decodes the same amount.
// With "libraries", the decoding steps use OpenBLAS and oneDNN throughout
// instead of our own kernels (the path of processors without AVX2).
//
// The load is also measured in a fresh process (the program runs itself
// with "load <folder>"), with the process's peak memory once the model is
// loaded, against the size of the model file.
//
//   bench_offline_engine [steps] [libraries]

#include "OfflineTranslator/engine/Gemm.h"
#include "OfflineTranslator/engine/ModelWriter.h" // from tests/
#include "OfflineTranslator/engine/TransformerModel.h"

#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "load")
        return loadOnce(argv[2]);
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const bool librariesOnly = argc > 2 && std::string(argv[2]) == "libraries";
    if (librariesOnly)
        q7l::engine::setProductPath(q7l::engine::ProductPath::libraries);
    char pattern[] = "/tmp/bench_offline_engine.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;

    std::vector<std::string> source;
    for (int i = 0; i < 20; ++i)
        source.push_back(enginetest::RandomTransformer::piece('s', 100 + 37 * i));

    struct Case {
        const char* name;
        enginetest::StoredType type;
        double greedyTarget;
        double freshLoadTarget; // seconds
        double memoryTarget;    // peak memory over the file's size
    };
    const Case cases[] = {{"float32", enginetest::StoredType::float32, 100, 1.0, 1.1},
                          {"int8", enginetest::StoredType::int8, 200, 0.3, 1.3}};
    std::printf("one thread, %d decoding steps, %s, load average %s\n", steps,
                librariesOnly ? "libraries only" : "fastest kernels", loadAverage().c_str());
    bool allMet = true;
    for (const Case& c : cases) {
        const std::string folder = root + "/" + c.name;
        auto start = Clock::now();
        writeModel(folder, c.type);
        const auto fileSize =
            static_cast<double>(std::filesystem::file_size(folder + "/model.bin"));
        std::printf("%s model written in %.1f s (%.0f MB)\n", c.name, secondsSince(start),
                    fileSize / 1e6);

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
        std::unique_ptr<q7l::engine::TransformerModel> model;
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
            q7l::engine::DecodeOptions options;
            options.beamSize = beam;
            options.maxSteps = steps;
            options.suppressEndToken = true;
            std::vector<double> rates;
            for (int i = 0; i < 3; ++i) {
                start = Clock::now();
                const auto result = model->translate({source}, options);
                const double seconds = secondsSince(start);
                rates.push_back(static_cast<double>(result[0].tokens.size()) / seconds);
            }
            const double rate = bench::median(rates);
            if (beam == 1) {
                allMet &= rate >= c.greedyTarget;
                std::printf("  greedy: %.1f tokens/s (target >= %.0f: %s)\n", rate, c.greedyTarget,
                            bench::verdict(rate >= c.greedyTarget));
            } else {
                std::printf("  beam 4: %.1f tokens/s\n", rate);
            }
        }
    }
    std::filesystem::remove_all(root);
    return allMet ? 0 : 1;
}
