// The program's side of platform::TextRecognizer. Tesseract lives in the
// "ocr" module, which compiles TextRecognizer.cpp; the members defined here
// load the module when first needed and hand each call to the module's own
// recogniser, which this object's engine holds. Without the module no
// language is installed and recognition fails with the reason.

#include "platform/modules/OcrModule.h"
#include "platform/EngineModule.h"
#include "platform/TextRecognizer.h"

namespace platform {
namespace {

const OcrModule* ocrModule(QString* error = nullptr) {
    return EngineModule::api<OcrModule>("ocr", error);
}

} // namespace

struct TextRecognizer::Engine {
    const OcrModule* module = nullptr;
    TextRecognizer* recognizer = nullptr;
};

TextRecognizer::TextRecognizer() : m_engine(std::make_unique<Engine>()) {}

TextRecognizer::~TextRecognizer() {
    if (m_engine->recognizer)
        m_engine->module->destroy(m_engine->recognizer);
}

QStringList TextRecognizer::installedLanguages() {
    const OcrModule* module = ocrModule();
    return module ? module->installedLanguages() : QStringList();
}

TextRecognizer::Result TextRecognizer::recognize(const QImage& image, const QString& languages) {
    if (!m_engine->recognizer) {
        QString error;
        m_engine->module = ocrModule(&error);
        if (!m_engine->module)
            return Failure{QStringLiteral("Text recognition is unavailable: %1").arg(error)};
        m_engine->recognizer = m_engine->module->make();
    }
    return m_engine->module->recognize(m_engine->recognizer, image, languages);
}

QString TextRecognizer::loadedLanguages() const {
    return m_engine->recognizer ? m_engine->module->loadedLanguages(m_engine->recognizer)
                                : QString();
}

} // namespace platform
