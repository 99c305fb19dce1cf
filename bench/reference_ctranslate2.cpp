// The reference side of bench_offline_engine's comparison: decodes the
// sentences of a file with CTranslate2 (one replica, THREADS threads, all
// sentences as one batch) for exactly STEPS target pieces each, REPEATS
// times, and prints the median target pieces per second.
//
// Not part of the build: compile it against an installed CTranslate2 and
// pass it to the benchmark with --reference, for example
//   g++ -O2 -std=c++17 bench/reference_ctranslate2.cpp -I$CT2/include -L$CT2/lib \
//       -lctranslate2 -Wl,-rpath,$CT2/lib -o /tmp/reference_ctranslate2
//   bench_offline_engine --reference /tmp/reference_ctranslate2
//
//   reference_ctranslate2 MODEL_FOLDER float32|int8 THREADS BEAM STEPS SENTENCES_FILE REPEATS

#include <ctranslate2/translator.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s MODEL float32|int8 THREADS BEAM STEPS SENTENCES REPEATS\n",
                     argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const bool int8 = std::string(argv[2]) == "int8";
    const size_t threads = std::strtoul(argv[3], nullptr, 10);
    const size_t beam = std::strtoul(argv[4], nullptr, 10);
    const size_t steps = std::strtoul(argv[5], nullptr, 10);
    const int repeats = std::atoi(argv[7]);
    std::vector<std::vector<std::string>> sentences;
    std::ifstream in(argv[6]);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> pieces;
        for (std::string piece; words >> piece;)
            pieces.push_back(piece);
        sentences.push_back(std::move(pieces));
    }
    ctranslate2::ReplicaPoolConfig pool;
    pool.num_threads_per_replica = threads;
    ctranslate2::Translator translator(
        folder, ctranslate2::Device::CPU,
        int8 ? ctranslate2::ComputeType::INT8 : ctranslate2::ComputeType::FLOAT32, {0}, false,
        pool);
    ctranslate2::TranslationOptions options;
    options.beam_size = beam;
    options.max_decoding_length = steps;
    options.min_decoding_length = steps;
    std::vector<double> rates;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto results = translator.translate_batch(sentences, options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        size_t pieces = 0;
        for (const auto& result : results)
            pieces += result.output().size();
        rates.push_back(static_cast<double>(pieces) / seconds);
    }
    std::sort(rates.begin(), rates.end());
    std::printf("%.1f\n", rates[rates.size() / 2]);
    return 0;
}
