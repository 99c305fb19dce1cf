#pragma once

// A private X server with a window manager for the benchmarks that measure
// what a user sees on a real desktop: Xvfb on a display number of its own
// choosing (it reports the number once it accepts clients) and openbox on
// it. Both stop with the object.

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <cstdio>

namespace bench {

class X11Session {
public:
    X11Session() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            m_problem = QStringLiteral("Xvfb and openbox are needed");
            return;
        }
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (!number.contains('\n')) {
            m_problem = QStringLiteral("Xvfb did not start");
            return;
        }
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.setStandardErrorFile(QProcess::nullDevice());
        m_windowManager.start(openbox, {QStringLiteral("--sm-disable")});
        if (!m_windowManager.waitForStarted(10000)) {
            m_problem = QStringLiteral("openbox did not start");
            return;
        }
        // openbox takes the screen within a few hundred milliseconds; a
        // window mapped before that would be placed without it.
        QThread::msleep(800);
    }

    ~X11Session() {
        for (QProcess* process : {&m_windowManager, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool ok() const { return m_problem.isEmpty(); }
    QString problem() const { return m_problem; }
    QString display() const { return m_display; }

    // Points this process's X clients at the session (before QApplication).
    void useInThisProcess() const {
        qputenv("DISPLAY", m_display.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    QString m_problem;
};

} // namespace bench
