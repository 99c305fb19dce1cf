#pragma once

#include <QObject>
#include <QPalette>

namespace platform {

// The desktop's colour scheme. Qt 6.4 has no colour-scheme API, so the
// scheme is read from the lightness of the application palette's window
// colour. Forcing a scheme installs a light or dark palette for the whole
// application.
class Appearance : public QObject {
    Q_OBJECT
public:
    enum class Scheme { Light, Dark };

    static Appearance& instance();

    Scheme current() const;
    bool isDark() const { return current() == Scheme::Dark; }

    // Installs the light or dark palette for the whole application.
    void force(Scheme scheme);
    bool isForced() const { return m_forced; }

    static QPalette lightPalette();
    static QPalette darkPalette();
    static bool isDarkPalette(const QPalette& palette);

Q_SIGNALS:
    void changed(platform::Appearance::Scheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Appearance();
    bool m_forced = false;
    Scheme m_last = Scheme::Light;
};

} // namespace platform
