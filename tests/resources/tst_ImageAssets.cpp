/*
 * Checks the icon catalogue: built-in symbol drawings, tinting, lookup through icon themes, the
 * per-name and per-tint cache, and the application icon. QIcon's theme settings are process-wide,
 * so initTestCase saves them, init clears the search paths and theme name before each test,
 * leaving only the built-in drawings to answer, and cleanupTestCase puts them back. Tests that
 * need a theme write a small one into a temporary folder, with an index.theme and SVG or PNG
 * files, and point QIcon at it. firstOpaquePixel turns each icon into a colour that can be
 * compared, telling tint and origin apart by what gets drawn.
 */
#include "platform/AppPaths.h"
#include "resources/ImageAssets.h"
#include "resources/SymbolNames.h"
#include "support/TestMain.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The colour of the first fully opaque pixel, or an invalid colour when the
// picture is blank.
QColor firstOpaquePixel(const QIcon& icon, int size = 48) {
    // Rendered at size by size and scanned row by row, so the result is the first opaque pixel
    // from the top left.
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255)
                return image.pixelColor(x, y);
    // A default QColor is invalid, which callers read as nothing opaque drawn at all.
    return {};
}

void writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}
} // namespace

// Each test starts without any icon theme, as on a desktop whose theme is
// unknown to Qt.
class ImageAssetsTest : public QObject {
    Q_OBJECT
    QStringList m_searchPaths;
    // Kept from initTestCase so cleanupTestCase can hand the desktop's theme back.
    QString m_themeName;
    QString m_fallbackThemeName;

private Q_SLOTS:
    void initTestCase() {
        m_searchPaths = QIcon::themeSearchPaths();
        m_themeName = QIcon::themeName();
        m_fallbackThemeName = QIcon::fallbackThemeName();
    }
    void init() {
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName(QString());
        // Unlike the theme name, the fallback theme stays as found, so fallback lookups behave as
        // on the desktop.
        QIcon::setFallbackThemeName(m_fallbackThemeName);
    }
    void cleanupTestCase() {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_themeName);
        QIcon::setFallbackThemeName(m_fallbackThemeName);
    }

    void symbolsDrawWithoutATheme_data() {
        QTest::addColumn<QString>("name");
        // One data row per catalogued symbol, named after it, so a failing row names its symbol.
        for (const QString& name : ImageAssets::symbolNames())
            QTest::newRow(qPrintable(name)) << name;
    }
    void symbolsDrawWithoutATheme() {
        QFETCH(QString, name);
        // Each symbol maps to at least one theme name even though no theme is loaded in this test.
        QVERIFY(!ImageAssets::themeNames(name).isEmpty());
        const QIcon icon = ImageAssets::symbol(name);
        QVERIFY(!icon.isNull());
        QVERIFY(firstOpaquePixel(icon).isValid());
        // Our drawing is one colour, so a tint recolours all of it.
        const QColor tint(0x5B, 0xC7, 0x7A);
        // Exact equality means even the first opaque pixel was recoloured fully, not blended with
        // the drawing's own colour.
        QCOMPARE(firstOpaquePixel(ImageAssets::symbol(name, tint)), tint);
    }

    // Every symbol a screen names, also with the desktop's icon folders and
    // the icons staged beside the program, as the application starts.
    void symbolsResolveWithTheDesktopTheme() {
        // Undoes init for this test only; the next init clears them again.
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_themeName);
        // Adds the icons installed beside the program, as the application does when it starts.
        ImageAssets::useInstalledIcons(platform::AppPaths::installedDataFolder());
        for (const QString& name : ImageAssets::symbolNames()) {
            const QIcon icon = ImageAssets::symbol(name, Qt::darkGray);
            QVERIFY2(!icon.isNull(), qPrintable(name));
            QVERIFY2(firstOpaquePixel(icon).isValid(), qPrintable(name));
        }
    }

    // The names that the pop-up's Edit and Replace buttons once asked for in
    // vain are part of the list the screens use.
    void theListHoldsThePopupSymbols() {
        const QStringList names = ImageAssets::symbolNames();
        QVERIFY(names.contains(QLatin1String(SymbolName::pencilLine)));
        QVERIFY(names.contains(QLatin1String(SymbolName::arrow2Squarepath)));
        // A set of the names is as large as the list only when no name appears twice.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    }

    // A name is resolved once and its icon handed out again, per tint; a
    // change of theme resolves it afresh.
    void iconsAreResolvedOncePerNameAndTint() {
        const QIcon first = ImageAssets::symbol(SymbolName::xmark);
        // Equal cache keys mean the same QIcon data was handed back, not resolved a second time.
        QCOMPARE(ImageAssets::symbol(SymbolName::xmark).cacheKey(), first.cacheKey());
        const QIcon red = ImageAssets::symbol(SymbolName::xmark, Qt::red);
        // Qt::red and QColor(255, 0, 0) are the same colour, so they share one cached icon.
        QCOMPARE(ImageAssets::symbol(SymbolName::xmark, QColor(255, 0, 0)).cacheKey(),
                 red.cacheKey());
        QVERIFY(ImageAssets::symbol(SymbolName::xmark, Qt::blue).cacheKey() != red.cacheKey());
        QCOMPARE(firstOpaquePixel(ImageAssets::symbol(SymbolName::xmark, Qt::blue)),
                 QColor(Qt::blue));
        QCOMPARE(firstOpaquePixel(red), QColor(Qt::red));
        // Images are cached by name in the same way.
        const QIcon logo = ImageAssets::image(ImageAssets::onboarding01());
        QCOMPARE(ImageAssets::image(ImageAssets::onboarding01()).cacheKey(), logo.cacheKey());

        QTemporaryDir dir;
        const QString theme = dir.filePath("testtheme");
        QVERIFY(QDir().mkpath(theme + "/scalable/actions"));
        writeFile(theme + "/index.theme",
                  "[Icon Theme]\nName=testtheme\nDirectories=scalable/actions\n\n"
                  "[scalable/actions]\nSize=24\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        writeFile(theme + "/scalable/actions/window-close-symbolic.svg",
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                  "<rect width=\"24\" height=\"24\" fill=\"#102030\"/></svg>");
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName("testtheme");
        // After the theme switch, xmark resolves through the new theme to its symbolic close icon.
        QCOMPARE(ImageAssets::symbol(SymbolName::xmark).name(),
                 QStringLiteral("window-close-symbolic"));
        // The red icon cached under the old theme is not handed out again.
        QVERIFY(ImageAssets::symbol(SymbolName::xmark, Qt::red).cacheKey() != red.cacheKey());
    }

    void imagesDraw_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : ImageAssets::imageNames())
            QTest::newRow(qPrintable(name)) << name;
    }
    void imagesDraw() {
        QFETCH(QString, name);
        const QIcon icon = ImageAssets::image(name);
        QVERIFY(!icon.isNull());
        QVERIFY(firstOpaquePixel(icon, 96).isValid());
    }

    void typedNamesMatchTheCatalogue() {
        using namespace ImageAssets;
        QStringList typed;
        for (const ImageResource& resource :
             {changeLang(), history(), mic(), micRed(), settings(), copySourceAppMock(),
              horizontal(), icLogin(), icStop3x(), icSupport(), quorindelLogoicon(),
              quorindelLogoDark(), quorindelLogoLight(), onboarding01(), onboarding03(),
              profile01(), swapHorizontal(), translation()})
            typed << resource.name;
        // QStringList comparison is ordered, so the typed accessors must follow the catalogue's
        // order as well as its names.
        QCOMPARE(typed, imageNames());
        QVERIFY(!image(onboarding01()).isNull());
    }

    void themeIconsComeFirst() {
        QTemporaryDir dir;
        const QString theme = dir.filePath("testtheme");
        QVERIFY(QDir().mkpath(theme + "/scalable/actions"));
        writeFile(theme + "/index.theme",
                  "[Icon Theme]\nName=testtheme\nDirectories=scalable/actions\n\n"
                  "[scalable/actions]\nSize=24\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        const QByteArray drawing =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
            "<rect width=\"24\" height=\"24\" fill=\"#102030\"/></svg>";
        // The theme offers a full-colour close icon and a symbolic star, and nothing for
        // chevron.up.
        writeFile(theme + "/scalable/actions/window-close.svg", drawing);
        writeFile(theme + "/scalable/actions/starred-symbolic.svg", drawing);
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName("testtheme");

        // Where the theme has a matching icon, it wins over the built-in drawing.
        QCOMPARE(ImageAssets::symbol("xmark").name(), QStringLiteral("window-close"));
        QCOMPARE(ImageAssets::symbol("star.fill").name(), QStringLiteral("starred-symbolic"));
        // No "go-up" in this theme: our own drawing.
        QVERIFY(ImageAssets::symbol("chevron.up").name().isEmpty());
        QVERIFY(!ImageAssets::symbol("chevron.up").isNull());

        // A symbolic icon takes the tint; a full-colour one keeps its colours.
        const QColor tint(Qt::red);
        QCOMPARE(firstOpaquePixel(ImageAssets::symbol("star.fill", tint)), tint);
        // 0x102030 is the theme file's own fill, so the tint was not applied to the full-colour
        // icon.
        QCOMPARE(firstOpaquePixel(ImageAssets::symbol("xmark", tint)), QColor(0x10, 0x20, 0x30));
    }

    // The hicolor icon of the application id installed beside the program,
    // found through the fallback theme whatever the desktop's theme is;
    // without it, ours.
    void applicationIconComesFromTheInstalledTheme() {
        QTemporaryDir dir;
        const QString share = dir.filePath("share");
        // share does not exist in the temporary folder.
        ImageAssets::useInstalledIcons(share); // nothing installed there
        // With nothing installed, no icon folder is added to the search paths.
        QVERIFY(!QIcon::themeSearchPaths().contains(share + "/icons"));
        const QIcon builtIn = ImageAssets::applicationIcon();
        QVERIFY(builtIn.name().isEmpty());
        // The colour of the built-in application drawing, since no theme can supply the icon.
        QCOMPARE(firstOpaquePixel(builtIn), QColor(0x68, 0x88, 0xC0));

        const QString hicolor = share + "/icons/hicolor";
        QVERIFY(QDir().mkpath(hicolor + "/48x48/apps"));
        writeFile(hicolor + "/index.theme",
                  "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                  "[48x48/apps]\nSize=48\nType=Fixed\n");
        QImage picture(48, 48, QImage::Format_ARGB32);
        picture.fill(QColor(0x10, 0x20, 0x30));
        QVERIFY(picture.save(hicolor + "/48x48/apps/com.harbevolde.quorindel.png"));
        // A theme name with no theme behind it, so the installed icon can only be found through
        // the fallback theme, hicolor.
        QIcon::setThemeName("othertheme");
        const QStringList before = QIcon::themeSearchPaths();
        ImageAssets::useInstalledIcons(share);
        ImageAssets::useInstalledIcons(share);
        // The second call adds nothing: share/icons is appended once, at the end of the existing
        // paths.
        QCOMPARE(QIcon::themeSearchPaths(), before + QStringList{share + "/icons"});

        const QIcon installed = ImageAssets::applicationIcon();
        // The icon's name is the file name without extension, the installed application id.
        QCOMPARE(installed.name(), QStringLiteral("com.harbevolde.quorindel"));
        QCOMPARE(firstOpaquePixel(installed), QColor(0x10, 0x20, 0x30));
    }

    void unknownNamesGiveNullIcons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isSymbol");
        QTest::newRow("unknown image") << "onboarding-02" << false;
        QTest::newRow("image, other letter case") << "changelang" << false;
        QTest::newRow("image, other separator") << "copy_source_app_mock" << false;
        QTest::newRow("symbol name as image") << "xmark" << false;
        QTest::newRow("empty image") << "" << false;
        QTest::newRow("unknown symbol") << "checkmark.circle" << true;
        QTest::newRow("symbol, other letter case") << "XMark" << true;
        QTest::newRow("image name as symbol") << "Settings" << true;
        QTest::newRow("empty symbol") << "" << true;
    }
    // Lookups are exact: other letter case, other separators, a name from the other catalogue and
    // an empty name all give null icons.
    void unknownNamesGiveNullIcons() {
        QFETCH(QString, name);
        QFETCH(bool, isSymbol);
        if (isSymbol) {
            QVERIFY(ImageAssets::symbol(name).isNull());
            QVERIFY(ImageAssets::symbol(name, Qt::red).isNull());
            QVERIFY(ImageAssets::themeNames(name).isEmpty());
        } else {
            QVERIFY(ImageAssets::image(name).isNull());
            // An ImageResource built from the same name misses in the same way.
            QVERIFY(ImageAssets::image(ImageAssets::ImageResource{name}).isNull());
        }
    }
};

QUORINDEL_TEST(ImageAssetsTest)
#include "tst_ImageAssets.moc"
