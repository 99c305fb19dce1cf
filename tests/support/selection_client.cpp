// A small X client for the capture tests: a line of text, selected and
// focused, and a large "HELLO WORLD" label. It writes its text to standard
// output whenever it changes, and reads commands from standard input:
// "select" selects the whole line again and makes it the highlighted text
// of the desktop (the primary selection), "deselect" leaves nothing
// selected; "ignore-copy" makes it ignore Control+C, "allow-copy" undoes
// that.
//
// Arguments: the text, then optionally "--class=instance,Class" for the
// window class and "--terminal", which makes it behave as a terminal
// emulator does: Control+C is the interrupt (it prints "interrupt" and
// discards the line), Control+V a literal next character (it prints
// "quoted-insert"), Control+Shift+V pastes the clipboard and Shift+Insert
// the highlighted text (the primary selection).
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void report(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// The keys of a terminal, or Control+C swallowed while `ignoreCopy` is on.
class KeyFilter final : public QObject {
public:
    KeyFilter(QLineEdit* edit, bool terminal) : m_edit(edit), m_terminal(terminal) {}
    bool ignoreCopy = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers =
            key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier |
                                Qt::MetaModifier);
        const bool control = modifiers == Qt::ControlModifier;
        const bool controlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
        const bool press = event->type() == QEvent::KeyPress;
        if (m_terminal && modifiers == Qt::ShiftModifier && key->key() == Qt::Key_Insert) {
            event->accept();
            if (press)
                m_edit->insert(QGuiApplication::clipboard()->text(QClipboard::Selection));
            return true;
        }
        if (m_terminal && (control || controlShift) &&
            (key->key() == Qt::Key_C || key->key() == Qt::Key_V)) {
            event->accept();
            if (press && key->key() == Qt::Key_C && control) {
                report("interrupt");
                m_edit->clear();
            } else if (press && key->key() == Qt::Key_V && control) {
                report("quoted-insert");
            } else if (press && key->key() == Qt::Key_V && controlShift) {
                m_edit->insert(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
            }
            return true;
        }
        if (!m_terminal && ignoreCopy && key->key() == Qt::Key_C &&
            (key->modifiers() & Qt::ControlModifier)) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* m_edit;
    bool m_terminal;
};

} // namespace

int main(int argc, char** argv) {
    QString text = QStringLiteral("Guten Morgen");
    QByteArray windowClass;
    bool terminal = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--class="))
            windowClass = argument.mid(8);
        else if (argument == "--terminal")
            terminal = true;
        else
            text = QString::fromUtf8(argument);
    }
    // The window class comes from the resource name (instance) and the
    // application name (class).
    if (!windowClass.isEmpty())
        qputenv("RESOURCE_NAME", windowClass.split(',').value(0));
    QApplication app(argc, argv);
    if (!windowClass.isEmpty())
        QCoreApplication::setApplicationName(
            QString::fromUtf8(windowClass.split(',').value(1, windowClass)));

    QWidget window;
    window.setWindowTitle(terminal ? QStringLiteral("terminal client")
                                   : QStringLiteral("selection client"));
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
    QObject::connect(edit, &QLineEdit::textChanged,
                     [](const QString& changed) { report("text:" + changed.toUtf8()); });
    KeyFilter filter(edit, terminal);
    edit->installEventFilter(&filter);

    const auto select = [edit] {
        edit->selectAll();
        QGuiApplication::clipboard()->setText(edit->selectedText(), QClipboard::Selection);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        for (const QByteArray& command : QByteArray(line).split('\n')) {
            if (command == "ignore-copy") {
                filter.ignoreCopy = true;
            } else if (command == "allow-copy") {
                filter.ignoreCopy = false;
            } else if (command == "select") {
                select();
                report("selected");
            } else if (command == "deselect") {
                edit->deselect();
                report("deselected");
            }
        }
    });
    window.move(40, 60);
    window.show();
    window.activateWindow();
    edit->setFocus();
    select();
    QTimer::singleShot(300, [&] {
        const QRect r(label->mapToGlobal(QPoint(0, 0)), label->size());
        std::printf("label:%d,%d,%d,%d\n", r.x(), r.y(), r.width(), r.height());
        std::fflush(stdout);
    });
    return app.exec();
}
