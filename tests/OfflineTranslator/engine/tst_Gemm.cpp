#include "OfflineTranslator/engine/Gemm.h"
#include "support/TestMain.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace q7l::engine;

namespace {

// What the int8 product must give: the input rows quantised as documented
// (the +128 shift added in float before rounding), exact integer sums, each
// sum times 1/(input scale), divided by the weight scale, plus the bias.
const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

std::vector<float> int8Reference(const std::vector<float>& x, int64_t rows,
                                 const std::vector<int8_t>& w, const std::vector<float>& scales,
                                 const std::vector<float>& bias, int64_t n, int64_t k) {
    std::vector<float> y(static_cast<size_t>(rows * n));
    for (int64_t m = 0; m < rows; ++m) {
        float maximum = 0;
        for (int64_t c = 0; c < k; ++c)
            maximum = std::max(maximum, std::fabs(x[m * k + c]));
        const float scale = maximum > 0 ? 127.0f / maximum : 1.0f;
        for (int64_t j = 0; j < n; ++j) {
            int32_t sum = 0;
            for (int64_t c = 0; c < k; ++c) {
                const volatile float scaled = x[m * k + c] * scale;
                // One fused multiply-add where the processor has one.
                const float shifted =
                    std::nearbyint(fused ? std::fma(x[m * k + c], scale, 128.0f) : scaled + 128.0f);
                sum += (static_cast<int32_t>(shifted) - 128) * w[j * k + c];
            }
            const volatile float unscaled = static_cast<float>(sum) * (1.0f / scale);
            y[m * n + j] = unscaled / scales[j] + bias[j];
        }
    }
    return y;
}

// `count` values drawn evenly from [-1, 1).
std::vector<float> randomValues(int64_t count, std::mt19937& random) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> values(static_cast<size_t>(count));
    for (float& v : values)
        v = value(random);
    return values;
}

} // namespace

class GemmTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        setProductPath(ProductPath::automatic);
        useThreads(1);
    }

    // Every path (our kernels where the processor has them, the libraries
    // otherwise) against plain loops, over sizes that leave vector tails,
    // odd weight rows and more rows than a kernel takes at once.
    void productsMatchPlainLoops_data() {
        QTest::addColumn<int>("path");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("k");
        const struct {
            const char* name;
            ProductPath path;
        } paths[] = {{"fastest", ProductPath::automatic},
                     {"avx2", ProductPath::avx2},
                     {"libraries", ProductPath::libraries}};
        for (const auto& p : paths)
            for (const int rows : {1, 3, 4, 6, 9, 37})
                for (const auto& [n, k] : {std::pair{7, 100}, std::pair{2048, 64},
                                           std::pair{5, 31}, std::pair{33, 600}})
                    QTest::addRow("%s, %d x %d x %d", p.name, rows, n, k)
                        << static_cast<int>(p.path) << rows << n << k;
    }

    void productsMatchPlainLoops() {
        QFETCH(int, path);
        QFETCH(int, rows);
        QFETCH(int, n);
        QFETCH(int, k);
        setProductPath(static_cast<ProductPath>(path));

        std::mt19937 random(static_cast<unsigned>(rows * 1000 + n + k));
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        std::vector<float> x(static_cast<size_t>(rows * k));
        for (float& v : x)
            v = value(random);
        // Full-range weights, the extremes included (-128 is the one
        // magnitude that does not fit a signed byte).
        std::uniform_int_distribution<int> byte(-128, 127);
        std::vector<int8_t> w(static_cast<size_t>(n * k));
        for (int8_t& v : w)
            v = static_cast<int8_t>(byte(random));
        w[0] = -128;
        w[1] = 127;
        std::vector<float> scales(static_cast<size_t>(n));
        std::vector<int32_t> offsets(static_cast<size_t>(n));
        for (int64_t j = 0; j < n; ++j) {
            scales[j] = 20.0f + static_cast<float>(j % 13);
            int32_t sum = 0;
            for (int64_t c = 0; c < k; ++c)
                sum += w[j * k + c];
            offsets[j] = -128 * sum;
        }

        std::vector<float> bias(static_cast<size_t>(n));
        for (float& b : bias)
            b = value(random);

        std::vector<float> y(static_cast<size_t>(rows * n));
        QVERIFY(productInt8(x.data(), rows, w.data(), scales.data(), offsets.data(), bias.data(), n,
                            k, y.data()));
        // Integer sums are exact, so the results are bit for bit the same.
        QVERIFY(y == int8Reference(x, rows, w, scales, bias, n, k));

        std::vector<float> wf(w.begin(), w.end());
        productFloat(x.data(), rows, wf.data(), n, k, y.data());
        for (int64_t m = 0; m < rows; ++m)
            for (int64_t j = 0; j < n; ++j) {
                double expected = 0;
                double magnitude = 0;
                for (int64_t c = 0; c < k; ++c) {
                    expected += double(x[m * k + c]) * wf[j * k + c];
                    magnitude += std::fabs(double(x[m * k + c]) * wf[j * k + c]);
                }
                QVERIFY2(std::fabs(y[m * n + j] - expected) <= 1e-6 * magnitude,
                         qPrintable(QStringLiteral("row %1, output %2: %3 instead of %4")
                                        .arg(m)
                                        .arg(j)
                                        .arg(y[m * n + j])
                                        .arg(expected)));
            }
    }

    // Float weights used where the mapped model file holds them, at any
    // byte offset, with a bias: few rows (our AVX2 kernel, also with the
    // weights held in place), many (our AVX-512 kernel where the processor
    // has it: 1,203 weight rows leave a tile's tail, 600 columns a second
    // pass over the tiles, 130 rows a second chunk of two rows), many held
    // to oneDNN and more than that kernel takes (oneDNN: a copied block of
    // weight rows at a time; three blocks), on one thread and on four.
    void floatProductsTakeUnalignedWeights_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("path");
        QTest::addColumn<int>("threads");
        for (const int rows : {1, 4, 7, 40, 130, 300})
            for (const int offset : {0, 1, 2, 3})
                QTest::addRow("%d rows, weights at +%d", rows, offset)
                    << rows << offset << static_cast<int>(ProductPath::automatic) << 1;
        for (const int offset : {0, 3}) {
            QTest::addRow("40 rows, weights at +%d, four threads", offset)
                << 40 << offset << static_cast<int>(ProductPath::automatic) << 4;
            QTest::addRow("40 rows, weights at +%d, oneDNN", offset)
                << 40 << offset << static_cast<int>(ProductPath::avx2) << 1;
        }
    }

    void floatProductsTakeUnalignedWeights() {
        QFETCH(int, rows);
        QFETCH(int, offset);
        QFETCH(int, path);
        QFETCH(int, threads);
        setProductPath(static_cast<ProductPath>(path));
        useThreads(threads);
        const int64_t n = 1203;
        const int64_t k = 600;
        std::mt19937 random(static_cast<unsigned>(rows * 10 + offset));
        const auto x = randomValues(rows * k, random);
        const auto w = randomValues(n * k, random);
        const auto bias = randomValues(n, random);
        std::vector<char> stored(w.size() * sizeof(float) + 4);
        std::memcpy(stored.data() + offset, w.data(), w.size() * sizeof(float));
        const auto* placed = reinterpret_cast<const float*>(stored.data() + offset);

        std::vector<float> y(static_cast<size_t>(rows * n), 0.0f);
        productFloat(x.data(), rows, placed, n, k, y.data(), bias.data());
        useThreads(1);
        for (int64_t m = 0; m < rows; ++m)
            for (int64_t j = 0; j < n; ++j) {
                double expected = bias[j];
                double magnitude = std::fabs(bias[j]);
                for (int64_t c = 0; c < k; ++c) {
                    expected += double(x[m * k + c]) * w[j * k + c];
                    magnitude += std::fabs(double(x[m * k + c]) * w[j * k + c]);
                }
                if (!(std::fabs(y[m * n + j] - expected) <= 1e-6 * magnitude))
                    QFAIL(qPrintable(QStringLiteral("row %1, output %2: %3 instead of %4")
                                         .arg(m)
                                         .arg(j)
                                         .arg(y[m * n + j])
                                         .arg(expected)));
            }
        // Our kernels give the same values wherever the weights lie, and
        // (for many rows) on any number of threads and for any rows among
        // more: a sentence is decoded alike alone or in a batch.
        if ((path == static_cast<int>(ProductPath::avx2) && rows > 8) || rows > 256)
            return;
        std::vector<float> aligned(y.size());
        productFloat(x.data(), rows, w.data(), n, k, aligned.data(), bias.data());
        QVERIFY(y == aligned);
        if (rows > 8) {
            const int64_t part = 9;
            std::vector<float> some(static_cast<size_t>(part * n));
            productFloat(x.data() + (rows - part) * k, part, placed, n, k, some.data(),
                         bias.data());
            QVERIFY(std::equal(some.begin(), some.end(), y.end() - part * n));
        }
    }

    // Packed weights give exactly what the same weights give unpacked, on
    // every path: one row (the single sentence), a few, many (AVX-512,
    // with two passes over 1,040 columns and a tile's tail), more than
    // that kernel takes, on four threads; 1,203 weight rows leave a padded
    // group.
    void packedWeightsGiveTheSameProducts_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("path");
        QTest::addColumn<int>("threads");
        for (const int rows : {1, 3, 4, 7, 40, 130, 300})
            QTest::addRow("%d rows", rows) << rows << static_cast<int>(ProductPath::automatic) << 1;
        for (const int rows : {3, 40})
            QTest::addRow("%d rows, four threads", rows)
                << rows << static_cast<int>(ProductPath::automatic) << 4;
        for (const int rows : {1, 5, 40}) {
            QTest::addRow("%d rows, AVX2", rows) << rows << static_cast<int>(ProductPath::avx2) << 1;
            QTest::addRow("%d rows, libraries", rows)
                << rows << static_cast<int>(ProductPath::libraries) << 1;
        }
    }

    void packedWeightsGiveTheSameProducts() {
        QFETCH(int, rows);
        QFETCH(int, path);
        QFETCH(int, threads);
        const int64_t n = 1203;
        const int64_t k = 1040;
        if (!packsFloatWeights(k))
            QSKIP("this processor keeps float weights row by row");
        std::mt19937 random(static_cast<unsigned>(rows));
        const auto x = randomValues(rows * k, random);
        const auto w = randomValues(n * k, random);
        const auto bias = randomValues(n, random);
        // Packed in blocks of rows, as the model's loader does.
        std::vector<float> packed(static_cast<size_t>(packedFloatCount(n, k)), std::nanf(""));
        for (int64_t first = 0; first < n; first += 100)
            packFloatRows(w.data() + first * k, first, std::min<int64_t>(100, n - first), n, k,
                          packed.data());
        QVERIFY(std::none_of(packed.begin(), packed.end(), [](float v) { return std::isnan(v); }));
        std::vector<float> row(static_cast<size_t>(k));
        for (const int64_t j : {int64_t(0), int64_t(5), n - 1}) {
            unpackFloatRow(packed.data(), j, k, row.data());
            QVERIFY(std::equal(row.begin(), row.end(), w.begin() + j * k));
        }

        setProductPath(static_cast<ProductPath>(path));
        useThreads(threads);
        std::vector<float> expected(static_cast<size_t>(rows * n));
        productFloat(x.data(), rows, w.data(), n, k, expected.data(), bias.data());
        std::vector<float> y(expected.size());
        productPackedFloat(x.data(), rows, packed.data(), n, k, y.data(), bias.data());
        // oneDNN gets packed weights a block of rows at a time, and may
        // sum a block otherwise than the whole.
        const bool oneDnn = (path == static_cast<int>(ProductPath::avx2) && rows > 8) || rows > 256;
        if (!oneDnn) {
            QVERIFY(y == expected);
            return;
        }
        for (size_t i = 0; i < y.size(); ++i)
            QVERIFY2(std::fabs(y[i] - expected[i]) <= 1e-5f * (1.0f + std::fabs(expected[i])),
                     qPrintable(QString::number(i)));
    }
};

QUORINDEL_TEST(GemmTest)
#include "tst_Gemm.moc"
