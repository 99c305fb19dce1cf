/*
 * Tests the translator's handler layer, in which SplitHandler cuts text into sentence pieces plus
 * restore info, RestoreHandler puts (translated) pieces back into the original layout, and
 * TranslatorHandler loads a model folder and translates a SplitResult. The split and restore
 * handlers are built once per test object from the same splitConfig, so the restore info from
 * m_split is always read by m_restore under matching settings. Model tests copy a fixture model
 * into a fresh temporary folder with makeDirection, then run split, translate and restore in that
 * order. They compare the result with reference token files decoded through SentencePiece. Other
 * tests check that failed creation returns null with one logged error, and that long texts are
 * batched and can be stopped.
 */
#include "OfflineTranslator/engine/q7l_api.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sentencepiece_processor.h>

using namespace q7l::internal;

namespace {

// Root of the fixture tree, given at build time; both model folders and sample texts are found
// under it.
const QString handlerFixtures = QStringLiteral(QUORINDEL_ENGINE_FIXTURES);

// QString::toStdString encodes as UTF-8, so the CJK and non-breaking-space rows reach the handlers
// as UTF-8 bytes.
std::string utf8(const QString& text) {
    return text.toStdString();
}

QStringList toList(const std::vector<std::string>& pieces) {
    QStringList list;
    for (const auto& piece : pieces)
        list << QString::fromStdString(piece);
    return list;
}

SplitConfig splitConfig() {
    // Aggregate fields are positional. The 70 matches the word limit longSentencesAreCut checks.
    // The last string is the tag pattern: "<", any Unicode separators, "TAG", at least one digit,
    // any separators, ">". So "< TAG12 >" matches, while "<tag1>", "<TAG>" and "<TAG 1>" do not.
    return SplitConfig{"en", 70, "<TAG1>", "<\\p{Z}*TAG[0-9]+\\p{Z}*>", 0, 2};
}

// An unreadable file yields an empty list, so the callers' size comparisons fail rather than index
// past the end.
QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty part after a final line break, so "a\nb\n" gives two lines,
    // not three.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A model folder for the direction de -> en made from a fixture model: the
// SentencePiece models are named by language code as in a package.
bool makeDirection(const QString& model, const QString& folder) {
    const QDir from(handlerFixtures + "/models/" + model);
    const QStringList plain{"model.bin", "config.json", "source_vocabulary.txt",
                            "target_vocabulary.txt"};
    // mkpath creates every missing level, e.g. both "de_en" and "1".
    QDir().mkpath(folder);
    for (const auto& name : plain) {
        // QFile::copy refuses to overwrite an existing file, so the folder must not already hold
        // these names; the first failed copy makes the whole call return false.
        if (!QFile::copy(from.filePath(name), folder + "/" + name))
            return false;
    }
    // Only the two tokenizer models are renamed; failedCreationReturnsNullAndLogs removes files by
    // exactly these language-coded names.
    return QFile::copy(from.filePath("source.spm.model"), folder + "/de.spm.model") &&
           QFile::copy(from.filePath("target.spm.model"), folder + "/en.spm.model");
}

// "a b c" words.
QString words(int count, int commaAfter = -1) {
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("w%1%2").arg(i).arg(i == commaAfter ? "," : "");
    return list.join(' ');
}

} // namespace

class tst_Handlers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitAndRestore_data();
    void splitAndRestore();
    void longSentencesAreCut_data();
    void longSentencesAreCut();
    void restoreFallsBackToSourcePieces();
    void failedCreationReturnsNullAndLogs_data();
    void failedCreationReturnsNullAndLogs();
    void sourceTokensMatchReference();
    void translateMatchesReference_data();
    void translateMatchesReference();
    void longTextGoesInBatchesAndStops();

private:
    // Both handlers get an empty log callback and are shared by every data row of every test.
    std::shared_ptr<SplitHandler> m_split = SplitHandler::create(splitConfig(), {});
    std::shared_ptr<RestoreHandler> m_restore = RestoreHandler::create(splitConfig(), {});
};

void tst_Handlers::splitAndRestore_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    // The text restored with every piece replaced by "[piece]".
    QTest::addColumn<QString>("marked");

    // Texts with no pieces must still come back unchanged, white space included, from the restore
    // info alone.
    QTest::newRow("empty") << "" << QStringList{} << "";
    QTest::newRow("only white space") << " \n\t\n  " << QStringList{} << " \n\t\n  ";
    QTest::newRow("sentences") << "Hello world. How are you? Fine!"
                               << QStringList{"Hello world.", "How are you?", "Fine!"}
                               << "[Hello world.] [How are you?] [Fine!]";
    // The full stops in "Mr.", "3.30" and "p.m." must not end a sentence; only the one before "He"
    // does.
    QTest::newRow("abbreviation") << "Mr. Smith arrived at 3.30 p.m. today. He sat."
                                  << QStringList{"Mr. Smith arrived at 3.30 p.m. today.", "He sat."}
                                  << "[Mr. Smith arrived at 3.30 p.m. today.] [He sat.]";
    // The "\r\n" and the empty line are kept outside the pieces and restored byte for byte.
    QTest::newRow("lines and empty lines") << "First line\n\nSecond line.\r\nThird\n"
                                           << QStringList{"First line", "Second line.", "Third"}
                                           << "[First line]\n\n[Second line.]\r\n[Third]\n";
    QTest::newRow("leading and trailing space")
        << "  \tHi there.   Bye.  \n " << QStringList{"Hi there.", "Bye."}
        << "  \t[Hi there.]   [Bye.]  \n ";
    // Tags are not part of any piece: they split "Click", "here" and "now." apart and stay outside
    // the brackets, spaces inside "< TAG12 >" included.
    QTest::newRow("tags") << "Click <TAG1>here< TAG12 > now.<TAG3>"
                          << QStringList{"Click", "here", "now."}
                          << "[Click] <TAG1>[here]< TAG12 > [now.]<TAG3>";
    QTest::newRow("tags with unicode spaces")
        << QString::fromUtf8("Go<\u3000TAG2\u00a0>on.") << QStringList{"Go", "on."}
        << QString::fromUtf8("[Go]<\u3000TAG2\u00a0>[on.]");
    // None of these matches the tag pattern, so the whole sentence stays a single piece.
    QTest::newRow("not tags") << "Use <tag1> or <TAG> or <TAG 1>."
                              << QStringList{"Use <tag1> or <TAG> or <TAG 1>."}
                              << "[Use <tag1> or <TAG> or <TAG 1>.]";
    // Full-width sentence marks end a piece with no following space, so the marked text has
    // nothing between the brackets.
    QTest::newRow("cjk punctuation")
        << QString::fromUtf8("你好。今天天气很好！你呢？")
        << QStringList{QString::fromUtf8("你好。"), QString::fromUtf8("今天天气很好！"),
                       QString::fromUtf8("你呢？")}
        << QString::fromUtf8("[你好。][今天天气很好！][你呢？]");
    QTest::newRow("japanese") << QString::fromUtf8("これはペンです。 あれは本です。")
                              << QStringList{QString::fromUtf8("これはペンです。"),
                                             QString::fromUtf8("あれは本です。")}
                              << QString::fromUtf8("[これはペンです。] [あれは本です。]");
    // Lines without letters are kept as restore text and never become pieces; only "OK: 7" is
    // translated.
    QTest::newRow("no letters kept as they are")
        << "42\n- 10 % -\nOK: 7" << QStringList{"OK: 7"} << "42\n- 10 % -\n[OK: 7]";
}

// Every stretch of the text that is not a piece (white space, line breaks,
// tags, pieces without letters) comes back exactly, in place.
void tst_Handlers::splitAndRestore() {
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QFETCH(QString, marked);

    // Restoring the untouched pieces must reproduce the input exactly, which proves the restore
    // info holds every stretch between pieces.
    const SplitResult split = m_split->split(utf8(text));
    QCOMPARE(toList(split.pieces), pieces);
    QCOMPARE(QString::fromStdString(m_restore->restore(split.pieces, split.restoreInfo)), text);

    std::vector<std::string> translated;
    for (const auto& piece : split.pieces)
        translated.push_back("[" + piece + "]");
    QCOMPARE(QString::fromStdString(m_restore->restore(translated, split.restoreInfo)), marked);
}

void tst_Handlers::longSentencesAreCut_data() {
    QTest::addColumn<QString>("text");
    // Expected last word of the first piece.
    QTest::addColumn<QString>("firstPieceEnd"); // empty: not checked

    // The 100-word sentence is cut just after "w40," at the clause mark, not at the 70-word limit.
    QTest::newRow("at a clause mark") << words(100, 40) + "."
                                      << "w40,";
    // With no clause mark, the cut falls between words exactly at the limit, after "w70".
    QTest::newRow("between words") << words(150) + "."
                                   << "w70";
    // The first sentence alone (80 words) is over the limit, so it is cut at "w70" before the
    // second sentence is reached.
    QTest::newRow("two long sentences") << words(80) + ". " + words(90) + "."
                                        << "w70";
    // No spaces means no word boundary to test, so only the piece count, trimming and round trip
    // are checked.
    QTest::newRow("cjk without spaces")
        << QString(200, QChar(0x6C34)) + QString::fromUtf8("。") << "";
}

// No piece holds more than 70 words, and the text still comes back whole.
void tst_Handlers::longSentencesAreCut() {
    QFETCH(QString, text);
    QFETCH(QString, firstPieceEnd);

    const SplitResult split = m_split->split(utf8(text));
    // At least two pieces proves a cut happened; for the CJK row that has no spaces, this is the
    // only check the cut is made at all.
    QVERIFY(split.pieces.size() >= 2);
    for (const auto& piece : split.pieces) {
        const QString value = QString::fromStdString(piece);
        // Words are counted by single spaces, so a piece without spaces counts as one word.
        QVERIFY2(value.split(' ').size() <= 70, qPrintable(value));
        // Pieces never start or end with white space; that white space belongs to the restore
        // info.
        QVERIFY(!value.isEmpty() && !value.front().isSpace() && !value.back().isSpace());
    }
    if (!firstPieceEnd.isEmpty())
        QVERIFY2(QString::fromStdString(split.pieces.front()).endsWith(" " + firstPieceEnd),
                 split.pieces.front().c_str());
    QCOMPARE(QString::fromStdString(m_restore->restore(split.pieces, split.restoreInfo)), text);
}

// A missing translation keeps its source piece rather than losing it.
void tst_Handlers::restoreFallsBackToSourcePieces() {
    const SplitResult split = m_split->split("One. Two. Three.");
    QCOMPARE(split.pieces.size(), size_t(3));
    // Only one translation for three pieces: the first piece is replaced, and pieces 1 and 2 fall
    // back to their source text.
    QCOMPARE(m_restore->restore({"Eins."}, split.restoreInfo), std::string("Eins. Two. Three."));
}

void tst_Handlers::failedCreationReturnsNullAndLogs_data() {
    QTest::addColumn<QString>("remove"); // file removed from the model folder
    QTest::addColumn<QString>("logged"); // part of the logged message

    // Each row removes one file; "*" removes the whole folder.
    QTest::newRow("no source tokenizer") << "de.spm.model"
                                         << "de.spm.model";
    QTest::newRow("no target tokenizer") << "en.spm.model"
                                         << "en.spm.model";
    QTest::newRow("no model") << "model.bin"
                              << "cannot load the translation model";
    // With the folder gone, the message names the source tokenizer, so that is the first file
    // whose absence is reported.
    QTest::newRow("no folder") << "*"
                               << "de.spm.model";
}

void tst_Handlers::failedCreationReturnsNullAndLogs() {
    QFETCH(QString, remove);
    QFETCH(QString, logged);

    QTemporaryDir dir;
    const QString folder = dir.filePath("de_en/1");
    QVERIFY(makeDirection("rand-f32", folder));
    if (remove == "*")
        QVERIFY(QDir(folder).removeRecursively());
    else
        QVERIFY(QFile::remove(folder + "/" + remove));

    std::vector<std::pair<std::string, q7l::LogLevel>> log;
    // The config for the de -> en direction is built from the folder path and a default
    // TranslatorConfig.
    const auto config = TranslatorHandler::updateTranslateConfigByPath(utf8(folder), "de", "en",
                                                                       TranslatorConfig{});
    const auto handler =
        TranslatorHandler::create(config, [&](const std::string& message, q7l::LogLevel level) {
            log.emplace_back(message, level);
        });
    // Creation must fail with a null handler and exactly one error-level message naming the cause.
    QVERIFY(!handler);
    QCOMPARE(log.size(), size_t(1));
    QCOMPARE(log.front().second, q7l::LogLevel::error);
    QVERIFY2(QString::fromStdString(log.front().first).contains(logged), log.front().first.c_str());

    // An empty callable is a valid log callback.
    QVERIFY(!TranslatorHandler::create(config, {}));

    auto badPattern = splitConfig();
    // The unbalanced parenthesis makes the tag pattern fail to compile; SplitHandler::create then
    // returns null and logs once.
    badPattern.tagPattern = "<(TAG";
    log.clear();
    QVERIFY(!SplitHandler::create(badPattern, [&](const std::string& message, q7l::LogLevel level) {
        log.emplace_back(message, level);
    }));
    QCOMPARE(log.size(), size_t(1));
}

// The fixture's source SentencePiece model gives the reference pieces.
void tst_Handlers::sourceTokensMatchReference() {
    sentencepiece::SentencePieceProcessor processor;
    // Checks the fixture tokenizer against sample.tok, the token files the reference decodings
    // start from.
    QVERIFY(processor.Load(utf8(handlerFixtures + "/models/rand-f32/source.spm.model")).ok());
    const QStringList sentences = readLines(handlerFixtures + "/sample.src");
    const QStringList expected = readLines(handlerFixtures + "/sample.tok");
    QCOMPARE(sentences.size(), 3);
    QCOMPARE(expected.size(), sentences.size());
    for (int i = 0; i < sentences.size(); ++i) {
        std::vector<std::string> pieces;
        QVERIFY(processor.Encode(utf8(sentences[i]), &pieces).ok());
        QCOMPARE(toList(pieces).join(' '), expected[i]);
    }
}

void tst_Handlers::translateMatchesReference_data() {
    QTest::addColumn<QString>("model");
    // 0 is automatic, 1 forces float and 2 forces int8 computation, as the row names show.
    QTest::addColumn<int>("computeType");
    QTest::addColumn<int>("beam");
    QTest::addColumn<QString>("expected");
    // Sentences compared with the reference: the int8 products decide one
    // rounding tie differently from it in the others.
    QTest::addColumn<QList<int>>("sentences");

    const QList<int> all{0, 1, 2};
    for (int beam : {1, 4}) {
        const QString b = QString::number(beam);
        // With beam 1 the int8 products match the reference only on sentence 1; with beam 4 they
        // match on sentences 0 and 1.
        const QList<int> int8Sentences = beam == 1 ? QList<int>{1} : QList<int>{0, 1};
        QTest::addRow("f32 automatic beam %d", beam)
            << "rand-f32" << 0 << beam << "rand-f32.float-compute.beam" + b << all;
        QTest::addRow("int8 as float beam %d", beam)
            << "rand-int8" << 1 << beam << "rand-int8.float-compute.beam" + b << all;
        QTest::addRow("int8 automatic beam %d", beam)
            << "rand-int8" << 0 << beam << "rand-int8.int8-compute.beam" + b << int8Sentences;
        QTest::addRow("f32 as int8 beam %d", beam)
            << "rand-f32" << 2 << beam << "rand-f32.int8-compute.beam" + b << int8Sentences;
    }
}

// Split, tokenise, translate, detokenise and restore the three reference
// sentences (the reference decodes at most 30 pieces): each line carries the
// reference output.
void tst_Handlers::translateMatchesReference() {
    QFETCH(QString, model);
    QFETCH(int, computeType);
    QFETCH(int, beam);
    QFETCH(QString, expected);
    QFETCH(QList<int>, sentences);

    QTemporaryDir dir;
    const QString folder = dir.filePath("de_en/1");
    QVERIFY(makeDirection(model, folder));

    // The three empty strings are filled in by updateTranslateConfigByPath, as checked below. Then
    // come one thread, the compute type, 30 decoding steps to match the reference, and the beam
    // size.
    const TranslatorConfig base{"", "", "", 1, computeType, 30, beam, 2};
    const auto config =
        TranslatorHandler::updateTranslateConfigByPath(utf8(folder), "de", "en", base);
    QCOMPARE(config.modelPath, utf8(folder));
    QCOMPARE(config.sourceLanguage, std::string("de"));
    QCOMPARE(config.targetLanguage, std::string("en"));
    QCOMPARE(config.beamSize, beam);
    std::string logged;
    const auto handler = TranslatorHandler::create(
        config, [&](const std::string& message, q7l::LogLevel) { logged += message + "\n"; });
    QVERIFY2(handler, logged.c_str());

    sentencepiece::SentencePieceProcessor target;
    QVERIFY(target.Load(utf8(folder + "/en.spm.model")).ok());
    QStringList expectedLines;
    for (const QString& line : readLines(handlerFixtures + "/expected/" + expected + ".txt")) {
        // Each expected line is "score ||| tokens". section(..., 1) keeps only the tokens, which
        // are decoded to text because the handler returns detokenised text.
        const QString tokens = line.section(QStringLiteral(" ||| "), 1);
        std::vector<std::string> pieces;
        for (const auto& token : tokens.split(' ', Qt::SkipEmptyParts))
            pieces.push_back(utf8(token));
        std::string text;
        QVERIFY(target.Decode(pieces, &text).ok());
        expectedLines << QString::fromStdString(text).trimmed();
    }
    QCOMPARE(expectedLines.size(), 3);

    QFile source(handlerFixtures + "/sample.src");
    QVERIFY(source.open(QIODevice::ReadOnly));
    // The whole file is split as one text, so its three lines become three pieces and its line
    // breaks stay in the restore info.
    const std::string text = source.readAll().toStdString();
    const SplitResult split = m_split->split(text);
    QCOMPARE(split.pieces.size(), size_t(3));
    const auto translated = handler->translate(split);
    QCOMPARE(translated.size(), size_t(3));
    const QStringList restored =
        QString::fromStdString(m_restore->restore(translated, split.restoreInfo)).split('\n');
    QCOMPARE(restored.size(), 4); // three lines and the final line break
    QCOMPARE(restored.last(), QString());
    // Only sentences listed for the row are compared; the others differ from the reference by a
    // rounding tie.
    for (int sentence : sentences)
        QCOMPARE(restored[sentence], expectedLines[sentence]);
}

// A text of 20,000 characters goes to the model in several batches on the
// machine's processors: every sentence translated as it is alone, in its
// place; the stop predicate is asked before each batch and stops the
// translation when it answers true.
void tst_Handlers::longTextGoesInBatchesAndStops() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("de_en/1");
    QVERIFY(makeDirection("rand-f32", folder));
    QFile source(handlerFixtures + "/sample.src");
    QVERIFY(source.open(QIODevice::ReadOnly));
    const std::string sample = source.readAll().toStdString();
    std::string text;
    // The text is whole copies of the three-line sample, so piece i corresponds to sample piece i
    // % 3.
    while (text.size() < 20000)
        text += sample;
    const SplitResult split = m_split->split(text);
    QVERIFY(split.pieces.size() > 100);
    // One copy translated with one thread gives the expected output of each sentence on its own.
    const SplitResult alone = m_split->split(sample);

    const auto handlerWith = [&](int threads) {
        // Float computation (1) with beam 2; threads 0 is the "machine's processors" case.
        const TranslatorConfig base{"", "", "", threads, 1, 30, 2, 2};
        return TranslatorHandler::create(
            TranslatorHandler::updateTranslateConfigByPath(utf8(folder), "de", "en", base), {});
    };
    const auto single = handlerWith(1);
    const auto every = handlerWith(0);
    QVERIFY(single && every);
    const auto expected = single->translate(alone);
    int asked = 0;
    const auto translated = every->translate(split, [&] {
        ++asked;
        return false;
    });
    QCOMPARE(translated.size(), split.pieces.size());
    for (size_t i = 0; i < translated.size(); ++i)
        QCOMPARE(translated[i], expected[i % expected.size()]);
    // Being asked more than once shows the 20,000-character text went in more than one batch.
    QVERIFY(asked > 1);

    asked = 0;
    // The predicate answers true on its second call; translate must throw TranslationStopped and
    // not ask again, so asked stays at 2.
    QVERIFY_THROWS_EXCEPTION(q7l::TranslationStopped,
                             every->translate(split, [&] { return ++asked == 2; }));
    QCOMPARE(asked, 2);
}

QUORINDEL_TEST(tst_Handlers)
#include "tst_Handlers.moc"
