// A small X client for the capture tests: a line of text, selected and
// focused, and a large "HELLO WORLD" label. It writes its text to standard
// output whenever it changes, and reads commands from standard input:
// "select" selects the whole line again; "ignore-copy" makes it ignore
// Control+C as terminals do (they copy with Control+Shift+C), "allow-copy"
// undoes that.
#include <QApplication>
#include <QKeyEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

// Swallows Control+C while on.
class CopyBlocker final : public QObject {
public:
    bool on = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (on && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString text = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("Guten Morgen");
    QWidget window;
    window.setWindowTitle(QStringLiteral("selection client"));
    window.setStyleSheet(QStringLiteral("background: white; color: black;"));
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(text);
    layout->addWidget(edit);
    auto* label = new QLabel(QStringLiteral("HELLO WORLD"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(label);
    QObject::connect(edit, &QLineEdit::textChanged, [](const QString& changed) {
        std::printf("text:%s\n", changed.toUtf8().constData());
        std::fflush(stdout);
    });
    CopyBlocker blocker;
    edit->installEventFilter(&blocker);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        for (const QByteArray& command : QByteArray(line).split('\n')) {
            if (command == "ignore-copy")
                blocker.on = true;
            else if (command == "allow-copy")
                blocker.on = false;
            else if (command == "select") {
                edit->selectAll();
                std::printf("selected\n");
                std::fflush(stdout);
            }
        }
    });
    window.move(40, 60);
    window.show();
    window.activateWindow();
    edit->setFocus();
    edit->selectAll();
    QTimer::singleShot(300, [&] {
        const QRect r(label->mapToGlobal(QPoint(0, 0)), label->size());
        std::printf("label:%d,%d,%d,%d\n", r.x(), r.y(), r.width(), r.height());
        std::fflush(stdout);
    });
    return app.exec();
}
