#include "platform/TextRecognizer.h"

#include <QImage>
#include <QPainter>
#include <mutex>
#include <omp.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace platform {

namespace {

// Tesseract writes its diagnostics to stderr unless told otherwise; the
// setting is process-wide, so it is made once before the first engine.
void silenceDiagnostics() {
    static std::once_flag once;
    std::call_once(once, [] {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
    });
}

// The image as 24-bit RGB, transparent parts composed over white (a
// transparent background would otherwise read as black).
QImage rgbOnWhite(const QImage& image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

// Resolution hint for layout analysis: the image's own, kept to a range
// where Tesseract does not second-guess it.
int sourceResolution(const QImage& image) {
    const int dpi = qRound(image.dotsPerMeterX() * 0.0254);
    return std::clamp(dpi, 70, 1200);
}

} // namespace

struct TextRecognizer::Engine {
    tesseract::TessBaseAPI api;
    QString languages;
    bool loaded = false;
};

TextRecognizer::TextRecognizer() : m_engine(std::make_unique<Engine>()) {
    silenceDiagnostics();
}

TextRecognizer::~TextRecognizer() {
    m_engine->api.End();
}

QStringList TextRecognizer::installedLanguages() {
    silenceDiagnostics();
    // The engine knows where the data lives (TESSDATA_PREFIX or its built-in
    // folder) once initialised; an initialisation with a name that is no file
    // fails at once without loading anything and still sets that folder.
    tesseract::TessBaseAPI api;
    api.Init(nullptr, "-", tesseract::OEM_LSTM_ONLY);
    std::vector<std::string> names;
    api.GetAvailableLanguagesAsVector(&names);
    api.End();
    QStringList result;
    for (const std::string& name : names) {
        const QString language = QString::fromStdString(name);
        if (language != QLatin1String("osd") && !language.isEmpty())
            result << language;
    }
    result.sort();
    return result;
}

QString TextRecognizer::loadedLanguages() const {
    return m_engine->loaded ? m_engine->languages : QString();
}

TextRecognizer::Result TextRecognizer::recognize(const QImage& image, const QString& languages) {
    if (image.isNull())
        return Failure{QStringLiteral("The image is empty")};

    // Tesseract's OpenMP workers spin while they wait: one thread reads an
    // image of a few lines fastest and leaves a busy machine no busier. Some
    // of its loops ask for a fixed number of threads, which only the dynamic
    // adjustment bounds (to the processors the load average leaves free).
    omp_set_num_threads(1);
    omp_set_dynamic(1);

    if (!m_engine->loaded || m_engine->languages != languages) {
        const QStringList wanted = languages.split(QLatin1Char('+'));
        const QStringList installed = installedLanguages();
        for (const QString& name : wanted) {
            if (name.isEmpty() || !installed.contains(name))
                return Failure{
                    QStringLiteral("Text recognition language not installed: %1").arg(name)};
        }
        m_engine->loaded = false;
        m_engine->api.End();
        if (m_engine->api.Init(nullptr, languages.toUtf8().constData(),
                               tesseract::OEM_LSTM_ONLY) != 0)
            return Failure{
                QStringLiteral("Cannot load text recognition languages: %1").arg(languages)};
        m_engine->api.SetPageSegMode(tesseract::PSM_AUTO);
        m_engine->languages = languages;
        m_engine->loaded = true;
    }

    tesseract::TessBaseAPI& api = m_engine->api;
    const QImage rgb = rgbOnWhite(image);
    api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    api.SetSourceResolution(sourceResolution(image));
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return Failure{QStringLiteral("Text recognition failed")};
    }

    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            // The engine ends every line with its own line feeds; the reading
            // itself, spaces included, is kept as it was recognised.
            QString line = QString::fromUtf8(text.get());
            while (line.endsWith(QLatin1Char('\n')))
                line.chop(1);
            if (!line.isEmpty())
                lines << line;
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}

} // namespace platform
