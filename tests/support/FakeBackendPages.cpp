// The web-page translation route of the fake backend and the pages it
// serves: an original page or two and their "translated" copy, tall enough
// to scroll, with links between them.
#include "FakeBackend.h"

namespace testsupport {

namespace {

QByteArray page(const QString& title, const QString& heading, const QString& paragraph,
                int paragraphs, const QString& links) {
    QString body;
    for (int i = 1; i <= paragraphs; ++i)
        body += QStringLiteral("<p id=\"p%1\">%1. %2</p>\n").arg(i).arg(paragraph);
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>body{font-family:sans-serif;margin:24px;line-height:1.6}"
                          "p{margin:0 0 18px}</style></head><body><h1>%2</h1><p>%3</p>\n%4"
                          "<p>%3</p></body></html>")
        .arg(title.toHtmlEscaped(), heading.toHtmlEscaped(), links, body)
        .toUtf8();
}

FakeBackend::Reply html(const QByteArray& body) {
    FakeBackend::Reply reply;
    reply.body = body;
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

} // namespace

QString FakeBackend::pagePath(const QString& name) {
    return QStringLiteral("/pages/") + name;
}

void FakeBackend::serveWebPages() {
    const QString origin = this->origin().toString();
    const QString links =
        QStringLiteral("<a id=\"first\" href=\"%1\">First page</a> · "
                       "<a id=\"second\" href=\"%2\">Second page</a> · "
                       "<a id=\"blank\" href=\"%2\" target=\"_blank\">Second page, new window</a>")
            .arg(origin + pagePath("first"), origin + pagePath("second"));
    const QString english = QStringLiteral(
        "The quick brown fox jumps over the lazy dog while the reader scrolls down the page.");
    for (const QString& name : {QStringLiteral("first"), QStringLiteral("second")})
        setReply(QStringLiteral("GET"), pagePath(name),
                 html(page(QStringLiteral("Original ") + name,
                           QStringLiteral("Original page: ") + name, english, 60, links)));
    // The copy is one and a half times as long, so scrolling by ratio shows.
    setHandler(QStringLiteral("GET"), pagePath("translated"), [links](const RecordedRequest& r) {
        const QString to = r.query.queryItemValue(QStringLiteral("to"));
        // The title names the address, so that a test can tell the copies apart.
        const QString of = r.query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
        return html(page(QStringLiteral("Translated ") + of,
                         QStringLiteral("Translated into %1").arg(to),
                         QStringLiteral("[%1] THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG WHILE "
                                        "THE READER SCROLLS DOWN THE PAGE.")
                             .arg(to),
                         90, links));
    });
    // Any address is "translated" into the copy above.
    setHandler(QStringLiteral("POST"), webPageTranslatePath, [origin](const RecordedRequest& r) {
        const QJsonObject body = r.json().object();
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("to"), body.value(QStringLiteral("to")).toString());
        query.addQueryItem(QStringLiteral("url"), body.value(QStringLiteral("url")).toString());
        QUrl translated(origin + pagePath("translated"));
        translated.setQuery(query);
        return Reply::json(QJsonDocument(QJsonObject{
            {QStringLiteral("result"), translated.toString(QUrl::FullyEncoded)}}));
    });
}

} // namespace testsupport
