// Renders the application's scalable icon as the PNG files of the hicolor
// theme: render_icon <icon.svg> <hicolor folder> <icon name> <size>...
// writes "<hicolor folder>/<size>x<size>/apps/<icon name>.png" for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Needs the SVG, the folder, the name and at least one size: five arguments counting the
    // program name.
    if (args.size() < 5) {
        std::fputs("usage: render_icon <icon.svg> <hicolor folder> <icon name> <size>...\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: %s is not a usable SVG picture\n", qPrintable(args.at(1)));
        return 1;
    }
    // Sizes start at index 4; a bad size stops with code 2, but the files for earlier sizes stay
    // written.
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "render_icon: %s is not a size\n", qPrintable(args.at(i)));
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
        const QString file = folder + QLatin1Char('/') + args.at(3) + QLatin1String(".png");
        // Transparent premultiplied ARGB, so areas the picture leaves empty stay clear.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // Painting is ended before saving, so the image holds the finished drawing.
        painter.end();
        // mkpath creates the size folder chain; failing either step stops with code 1.
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "render_icon: %s cannot be written\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
