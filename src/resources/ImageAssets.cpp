#include "resources/ImageAssets.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <array>

namespace ImageAssets {
namespace {

// In the order of the catalogue.
constexpr std::array<const char*, 18> kImageNames = {
    "ChangeLang",
    "History",
    "Mic",
    "MicRed",
    "Settings",
    "copy-source-app-mock",
    "horizontal",
    "ic_login",
    "ic_stop_3x",
    "ic_support",
    "quorindel-logoicon",
    "quorindelLogoDark",
    "quorindelLogoLight",
    "onboarding-01",
    "onboarding-03",
    "profile-01",
    "swap-horizontal",
    "translation",
};

// Each symbol and the freedesktop icon names that stand for it. The
// "-symbolic" forms are one-colour and take a tint; the plain names are the
// standard ones that every theme may carry.
struct SymbolMapping {
    const char* systemName;
    std::array<const char*, 2> themeNames;
};
constexpr std::array<SymbolMapping, 44> kSymbols = {{
    {"xmark", {"window-close-symbolic", "window-close"}},
    {"checkmark", {"object-select-symbolic", "object-select"}},
    {"checkmark.circle.fill", {"emblem-ok-symbolic", "emblem-default"}},
    {"chevron.up", {"go-up-symbolic", "go-up"}},
    {"star", {"non-starred-symbolic", "non-starred"}},
    {"star.fill", {"starred-symbolic", "starred"}},
    {"mic.fill", {"audio-input-microphone-symbolic", "audio-input-microphone"}},
    {"record.circle", {"media-record-symbolic", "media-record"}},
    {"pause.fill", {"media-playback-pause-symbolic", "media-playback-pause"}},
    // The text translation screen's bars.
    {"arrow.uturn.backward", {"edit-undo-symbolic", "edit-undo"}},
    {"arrow.uturn.forward", {"edit-redo-symbolic", "edit-redo"}},
    {"text.viewfinder", {"accessories-screenshot-symbolic", "accessories-screenshot"}},
    {"doc.on.clipboard", {"edit-paste-symbolic", "edit-paste"}},
    {"speaker.wave.2.fill", {"audio-volume-high-symbolic", "audio-volume-high"}},
    {"speaker.slash.fill", {"audio-volume-muted-symbolic", "audio-volume-muted"}},
    {"book", {"accessories-dictionary-symbolic", "accessories-dictionary"}},
    {"rectangle.portrait.and.arrow.right", {"insert-text-symbolic", "insert-text"}},
    {"doc.on.doc", {"edit-copy-symbolic", "edit-copy"}},
    {"mic.slash.fill", {"microphone-disabled-symbolic", "audio-input-microphone-muted-symbolic"}},
    {"antenna.radiowaves.left.and.right", {"network-wireless-symbolic", "network-wireless"}},
    // The flow bars and the offline languages list.
    {"arrow.down.to.line", {"go-bottom-symbolic", "go-bottom"}},
    {"tray.and.arrow.down", {"document-save-symbolic", "document-save"}},
    {"stop.circle", {"process-stop-symbolic", "process-stop"}},
    {"arrow.clockwise", {"view-refresh-symbolic", "view-refresh"}},
    {"trash", {"user-trash-symbolic", "edit-delete"}},
    {"wifi.slash", {"network-wireless-offline-symbolic", "network-offline"}},
    {"doc.text", {"text-x-generic-symbolic", "text-x-generic"}},
    {"doc", {"x-office-document-symbolic", "x-office-document"}},
    {"doc.badge.plus", {"document-new-symbolic", "document-new"}},
    {"photo", {"image-x-generic-symbolic", "image-x-generic"}},
    {"globe", {"web-browser-symbolic", "applications-internet"}},
    {"waveform", {"audio-x-generic-symbolic", "audio-x-generic"}},
    {"gearshape", {"preferences-system-symbolic", "preferences-system"}},
    {"textformat.size", {"font-x-generic-symbolic", "font-x-generic"}},
    {"gauge", {"media-seek-forward-symbolic", "media-seek-forward"}},
    {"questionmark.circle", {"help-about-symbolic", "help-browser"}},
    {"arrow.down.circle", {"folder-download-symbolic", "folder-download"}},
    // The settings window's sidebar and shortcut resets.
    {"person.crop.circle", {"avatar-default-symbolic", "system-users"}},
    {"command", {"input-keyboard-symbolic", "input-keyboard"}},
    {"arrow.counterclockwise", {"edit-undo-symbolic", "edit-undo"}},
    // The audio screen.
    {"xmark.circle", {"window-close-symbolic", "window-close"}},
    {"text.page", {"accessories-text-editor-symbolic", "accessories-text-editor"}},
    // The web-page screen's back and forward buttons.
    {"chevron.left.circle", {"go-previous-symbolic", "go-previous"}},
    {"chevron.right.circle", {"go-next-symbolic", "go-next"}},
}};

const SymbolMapping* findSymbol(const QString& systemName) {
    for (const auto& mapping : kSymbols)
        if (systemName == QLatin1String(mapping.systemName))
            return &mapping;
    return nullptr;
}

// Draws another icon's pixmaps in one colour, keeping their alpha.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon source, QColor tint) : m_source(std::move(source)), m_tint(tint) {}

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap pixmap = m_source.pixmap(size, scale, mode, state);
        if (pixmap.isNull())
            return pixmap;
        QColor colour = m_tint;
        if (mode == QIcon::Disabled)
            colour.setAlphaF(colour.alphaF() * 0.4f);
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        return pixmap;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = scaledPixmap(rect.size(), mode, state, scale);
        if (pixmap.isNull())
            return;
        // Centred in the rectangle, as QIcon::paint places a smaller pixmap.
        const QSizeF drawn = pixmap.deviceIndependentSize();
        const QPointF topLeft(rect.x() + (rect.width() - drawn.width()) / 2,
                              rect.y() + (rect.height() - drawn.height()) / 2);
        painter->drawPixmap(QRectF(topLeft, drawn), pixmap, QRectF(pixmap.rect()));
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return m_source.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return m_source.availableSizes(mode, state);
    }

    bool isNull() override { return m_source.isNull(); }
    QString iconName() override { return m_source.name(); }
    QString key() const override { return QStringLiteral("QuorindelTinted"); }
    QIconEngine* clone() const override { return new TintedIconEngine(*this); }

private:
    QIcon m_source;
    QColor m_tint;
};

QIcon compiledIn(const QString& path) {
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace

QIcon image(const QString& assetName) {
    for (const char* name : kImageNames)
        if (assetName == QLatin1String(name))
            return compiledIn(QStringLiteral(":/images/%1.svg").arg(assetName));
    return {};
}

QIcon image(const ImageResource& resource) {
    return image(resource.name);
}

QIcon symbol(const QString& systemName) {
    const SymbolMapping* mapping = findSymbol(systemName);
    if (!mapping)
        return {};
    // hasThemeIcon matches the name exactly; fromTheme alone would also take
    // a shorter name cut at a dash ("go-up" for "go-up-symbolic").
    for (const char* themeName : mapping->themeNames)
        if (QIcon::hasThemeIcon(QLatin1String(themeName)))
            return QIcon::fromTheme(QLatin1String(themeName));
    return compiledIn(QStringLiteral(":/symbols/%1.svg").arg(systemName));
}

QIcon symbol(const QString& systemName, const QColor& tint) {
    QIcon icon = symbol(systemName);
    const bool fullColour = !icon.name().isEmpty() && !icon.name().endsWith(u"-symbolic");
    if (icon.isNull() || fullColour)
        return icon;
    return QIcon(new TintedIconEngine(icon, tint));
}

QIcon applicationIcon() {
    const QString name = QLatin1String(platform::kApplicationId);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return image(quorindelLogoicon());
}

void useInstalledIcons(const std::optional<QString>& shareFolder) {
    // Every freedesktop theme ends in hicolor, where applications install.
    if (QIcon::fallbackThemeName().isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    if (!shareFolder)
        return;
    const QString icons = *shareFolder + QLatin1String("/icons");
    QStringList paths = QIcon::themeSearchPaths();
    if (!QFileInfo(icons).isDir() || paths.contains(icons))
        return;
    paths << icons;
    QIcon::setThemeSearchPaths(paths);
}

QStringList themeNames(const QString& systemName) {
    QStringList names;
    if (const SymbolMapping* mapping = findSymbol(systemName))
        for (const char* themeName : mapping->themeNames)
            names << QLatin1String(themeName);
    return names;
}

QStringList imageNames() {
    QStringList names;
    for (const char* name : kImageNames)
        names << QLatin1String(name);
    return names;
}

QStringList symbolNames() {
    QStringList names;
    for (const auto& mapping : kSymbols)
        names << QLatin1String(mapping.systemName);
    return names;
}

} // namespace ImageAssets
