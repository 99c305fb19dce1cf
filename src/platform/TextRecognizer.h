#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <variant>

class QImage;

namespace platform {

// Text recognition of images on this machine with Tesseract, over the
// trained data installed on the system. An instance keeps one engine loaded
// between images, so only the first image (or a change of languages) pays for
// loading the models. Blocking: use it off the main thread, from one thread
// at a time; separate instances may run on separate threads.
class TextRecognizer {
public:
    // Why recognition gave no text at all (an empty image is not a failure).
    struct Failure {
        QString message;
    };
    // The recognised lines in reading order, without line ends; empty when
    // the image holds no text.
    using Result = std::variant<QStringList, Failure>;

    TextRecognizer();
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // Tesseract's names ("eng", "deu", "chi_sim") of the installed trained
    // data, sorted; the orientation data ("osd") is not a language. Empty
    // when none is installed or the data folder cannot be found.
    static QStringList installedLanguages();

    // Recognises the text of `image` in `languages`, Tesseract names joined
    // by '+' ("eng+deu"). Every name must be installed. A transparent image
    // is read as if laid on white.
    Result recognize(const QImage& image, const QString& languages);

    // The languages of the loaded engine ("" before the first image).
    QString loadedLanguages() const;

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

} // namespace platform
