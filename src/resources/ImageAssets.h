#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <optional>

// The application's images by name: its own pictures (compiled in as SVG
// under ":/images/") and the system symbols that screens name, which come
// from the desktop's icon theme where it has a matching icon and otherwise
// from a drawing of our own (":/symbols/"). An unknown name gives a null
// icon, so a view that asks for it simply stays empty. Each name (with each
// tint) is resolved once per process and its icon handed out again after
// that, until the icon theme or its search folders change. Main thread only.
namespace ImageAssets {

// One picture of the application's own catalogue, named exactly as the
// catalogue spells it.
struct ImageResource {
    QString name;

    bool operator==(const ImageResource&) const = default;
};

// The picture of that catalogue name ("onboarding-01", "quorindelLogoDark").
QIcon image(const QString& assetName);
QIcon image(const ImageResource& resource);

// The system symbol of that name (a SymbolName constant). With a tint, a
// one-colour icon (ours, or a theme's "-symbolic" one) is drawn in the tint;
// a full-colour theme icon keeps its own colours.
QIcon symbol(const QString& systemName);
QIcon symbol(const QString& systemName, const QColor& tint);

// The application's icon: the desktop icon theme's icon of the application
// id (installed with the program, so that tray hosts and the desktop find it
// by name), else the compiled-in picture "quorindel-logoicon".
QIcon applicationIcon();

// Makes the icons installed beside the program findable by name: adds
// "<shareFolder>/icons" (a prefix outside the desktop's data folders, or the
// build tree's staged copy) after the desktop's own icon folders, whose theme
// descriptions stay in force, and makes "hicolor" the fallback theme where
// the platform names none.
void useInstalledIcons(const std::optional<QString>& shareFolder);

// The icon-theme names tried for a symbol, in order (empty for an unknown one).
QStringList themeNames(const QString& systemName);

// Every catalogue name, in catalogue order, and every symbol name (those of
// SymbolNames.def, in its order).
QStringList imageNames();
QStringList symbolNames();

// Typed names of the catalogue's pictures.
inline ImageResource changeLang() {
    return {QStringLiteral("ChangeLang")};
}
inline ImageResource history() {
    return {QStringLiteral("History")};
}
inline ImageResource mic() {
    return {QStringLiteral("Mic")};
}
inline ImageResource micRed() {
    return {QStringLiteral("MicRed")};
}
inline ImageResource settings() {
    return {QStringLiteral("Settings")};
}
inline ImageResource copySourceAppMock() {
    return {QStringLiteral("copy-source-app-mock")};
}
inline ImageResource horizontal() {
    return {QStringLiteral("horizontal")};
}
inline ImageResource icLogin() {
    return {QStringLiteral("ic_login")};
}
inline ImageResource icStop3x() {
    return {QStringLiteral("ic_stop_3x")};
}
inline ImageResource icSupport() {
    return {QStringLiteral("ic_support")};
}
inline ImageResource quorindelLogoicon() {
    return {QStringLiteral("quorindel-logoicon")};
}
inline ImageResource quorindelLogoDark() {
    return {QStringLiteral("quorindelLogoDark")};
}
inline ImageResource quorindelLogoLight() {
    return {QStringLiteral("quorindelLogoLight")};
}
inline ImageResource onboarding01() {
    return {QStringLiteral("onboarding-01")};
}
inline ImageResource onboarding03() {
    return {QStringLiteral("onboarding-03")};
}
inline ImageResource profile01() {
    return {QStringLiteral("profile-01")};
}
inline ImageResource swapHorizontal() {
    return {QStringLiteral("swap-horizontal")};
}
inline ImageResource translation() {
    return {QStringLiteral("translation")};
}

} // namespace ImageAssets
