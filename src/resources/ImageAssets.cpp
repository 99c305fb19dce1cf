/*
 * Hands out the application's icons: catalogue images from compiled-in SVG resources, and symbols
 * looked up by name in the desktop icon theme, with a compiled-in SVG as a fallback. Every answer,
 * null icons included, is cached per name (and per tint). The caches are emptied whenever the
 * theme name, the fallback theme or the search paths change. A tinted symbol wraps the resolved
 * icon in an engine that recolours each pixmap while keeping its alpha. useInstalledIcons() widens
 * the theme search, which also empties the caches at the next request.
 */
#include "resources/ImageAssets.h"

#include "platform/AppPaths.h"
#include "resources/SymbolNames.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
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

// Each symbol and the freedesktop icon names that stand for it.
struct SymbolMapping {
    const char* systemName;
    // Tried in order: the first name the theme actually has wins.
    std::array<const char*, 2> themeNames;
};
// Expanded from SymbolNames.def: each QUORINDEL_SYMBOL entry becomes one mapping, its system name
// taken from SymbolName and its two theme names kept in look-up order.
constexpr SymbolMapping kSymbols[] = {
#define QUORINDEL_SYMBOL(identifier, name, themeName, fallbackThemeName)                           \
    {SymbolName::identifier, {themeName, fallbackThemeName}},
#include "resources/SymbolNames.def"
#undef QUORINDEL_SYMBOL
};

// A linear scan over the table. It answers nullptr for any name the table lacks, which callers
// turn into a null icon or an empty list.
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
        // One icon serves every view that shows the symbol in this tint, so
        // each size is tinted once and then reused.
        const QString key = QStringLiteral("%1x%2@%3/%4/%5")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(scale)
                                .arg(int(mode))
                                .arg(int(state));
        // The key holds every argument that changes the pixmap: 24×24 at scale 2, Normal mode and
        // Off state gives "24x24@2/0/1".
        if (const auto cached = m_tinted.constFind(key); cached != m_tinted.constEnd())
            return *cached;
        QPixmap pixmap = m_source.pixmap(size, scale, mode, state);
        // A null source pixmap is cached and returned untinted.
        if (!pixmap.isNull()) {
            QColor colour = m_tint;
            // Disabled icons are drawn fainter: an opaque tint's alpha of 1.0 becomes 1.0 × 0.4 =
            // 0.4.
            if (mode == QIcon::Disabled)
                colour.setAlphaF(colour.alphaF() * 0.4f);
            QPainter painter(&pixmap);
            // SourceIn keeps the fill only where the pixmap already has alpha, so the shape and
            // its antialiased edges survive while every colour becomes the tint.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), colour);
        }
        // Once 16 sizes are held, all of them are dropped at once instead of evicting one, which
        // bounds the memory of a long-lived icon.
        if (m_tinted.size() >= kMaxTintedSizes)
            m_tinted.clear();
        m_tinted.insert(key, pixmap);
        return pixmap;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Uses the device's pixel ratio, so a 2× screen gets a pixmap made at scale 2 and cached
        // under its own key.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = scaledPixmap(rect.size(), mode, state, scale);
        if (pixmap.isNull())
            return;
        // Centred in the rectangle, as QIcon::paint places a smaller pixmap.
        const QSizeF drawn = pixmap.deviceIndependentSize();
        // A 24×24 pixmap in a 32×32 rectangle at (0, 0) lands at (4, 4).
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
    // The copy takes the source, the tint and every tinted pixmap cached so far.
    QIconEngine* clone() const override { return new TintedIconEngine(*this); }

private:
    static constexpr qsizetype kMaxTintedSizes = 16;
    QIcon m_source;
    QColor m_tint;
    QHash<QString, QPixmap> m_tinted;
};

// Answers a null icon when the resource path does not exist, so callers can test isNull().
QIcon compiledIn(const QString& path) {
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

// The icons handed out so far, each name (and tint) resolved once: a theme
// look-up may probe many folders on disk. Everything a look-up depends on
// besides the name is the theme state below; when it changes (the desktop's
// theme, or the folders searched) the icons are resolved afresh. Used on the
// main thread only, as every view is.
struct IconCache {
    QString themeState;
    QHash<QString, QIcon> images;
    QHash<QString, QIcon> symbols;
};

IconCache& iconCache() {
    static IconCache cache;
    // Computed on every call, so a theme or search-path change made anywhere is noticed at the
    // next request and both caches are emptied.
    QString state = QIcon::themeName() % u'\n' % QIcon::fallbackThemeName() % u'\n' %
                    QIcon::themeSearchPaths().join(u':') % u'\n' %
                    QIcon::fallbackSearchPaths().join(u':');
    if (state != cache.themeState) {
        cache.themeState = std::move(state);
        cache.images.clear();
        cache.symbols.clear();
    }
    return cache;
}

QIcon resolveSymbol(const QString& systemName) {
    const SymbolMapping* mapping = findSymbol(systemName);
    if (!mapping)
        return {};
    // hasThemeIcon matches the name exactly; fromTheme alone would also take
    // a shorter name cut at a dash ("go-up" for "go-up-symbolic").
    for (const char* themeName : mapping->themeNames)
        if (QIcon::hasThemeIcon(QLatin1String(themeName)))
            return QIcon::fromTheme(QLatin1String(themeName));
    // When the theme has neither name, the compiled-in SVG is used, or a null icon if that
    // resource is missing.
    return compiledIn(QStringLiteral(":/symbols/%1.svg").arg(systemName));
}

} // namespace

QIcon image(const QString& assetName) {
    QHash<QString, QIcon>& images = iconCache().images;
    if (const auto cached = images.constFind(assetName); cached != images.constEnd())
        return *cached;
    QIcon icon;
    // Only names in the catalogue reach the resources; any other name yields a null icon, which is
    // cached too.
    for (const char* name : kImageNames)
        if (assetName == QLatin1String(name))
            icon = compiledIn(QStringLiteral(":/images/%1.svg").arg(assetName));
    images.insert(assetName, icon);
    return icon;
}

QIcon image(const ImageResource& resource) {
    return image(resource.name);
}

QIcon symbol(const QString& systemName) {
    QHash<QString, QIcon>& symbols = iconCache().symbols;
    if (const auto cached = symbols.constFind(systemName); cached != symbols.constEnd())
        return *cached;
    const QIcon icon = resolveSymbol(systemName);
    symbols.insert(systemName, icon);
    return icon;
}

QIcon symbol(const QString& systemName, const QColor& tint) {
    // Keyed by the name and the tint's 64-bit RGBA in hex. It shares one hash with the untinted
    // symbols, and the newline keeps a tinted key apart from a plain name.
    const QString key = systemName % u'\n' % QString::number(quint64(tint.rgba64()), 16);
    QHash<QString, QIcon>& symbols = iconCache().symbols;
    if (const auto cached = symbols.constFind(key); cached != symbols.constEnd())
        return *cached;
    QIcon icon = symbol(systemName);
    // A theme icon whose name lacks the "-symbolic" suffix is taken as full-colour and left as it
    // is. An icon without a theme name, such as a compiled-in one, is tinted.
    const bool fullColour = !icon.name().isEmpty() && !icon.name().endsWith(u"-symbolic");
    if (!icon.isNull() && !fullColour)
        icon = QIcon(new TintedIconEngine(icon, tint));
    symbols.insert(key, icon);
    return icon;
}

QIcon applicationIcon() {
    const QString name = QLatin1String(platform::kApplicationId);
    // An installed application icon in the theme takes precedence over the compiled-in logo.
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
    // The folder is added only when it exists and is not yet listed, so repeated calls do not grow
    // the search paths. A real addition changes the theme state, so cached icons are resolved
    // afresh.
    if (!QFileInfo(icons).isDir() || paths.contains(icons))
        return;
    paths << icons;
    QIcon::setThemeSearchPaths(paths);
}

// Empty for a name not in the symbol table; otherwise the symbol's two theme names in look-up
// order.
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

// One entry per table row, in the order SymbolNames.def lists them.
QStringList symbolNames() {
    QStringList names;
    for (const auto& mapping : kSymbols)
        names << QLatin1String(mapping.systemName);
    return names;
}

} // namespace ImageAssets
