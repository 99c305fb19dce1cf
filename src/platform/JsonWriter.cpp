#include "JsonWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace platform {
namespace {

// For each ASCII character: 0 when it is written as it is, else the letter
// after the backslash ('u' for \u00xx).
constexpr std::array<char, 128> makeEscapes() {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c)
        table[size_t(c)] = 'u';
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    return table;
}
constexpr std::array<char, 128> kEscapes = makeEscapes();
constexpr char kHex[] = "0123456789abcdef";

// Makes room for `extra` more bytes and answers where they start. The
// buffer grows geometrically, so a long run of small appends stays linear.
char* grow(QByteArray& out, qsizetype extra) {
    const qsizetype size = out.size();
    const qsizetype needed = size + extra;
    if (out.capacity() < needed)
        out.reserve(std::max(needed, out.capacity() * 2));
    out.resize(needed);
    return out.data() + size;
}

// Gives back the room that grow() reserved but the writer did not use.
void shrinkTo(QByteArray& out, const char* end) {
    out.resize(end - out.constData());
}

inline char* putAscii(char* p, unsigned c) {
    const char escape = kEscapes[c];
    if (!escape) {
        *p++ = char(c);
    } else if (escape != 'u') {
        *p++ = '\\';
        *p++ = escape;
    } else {
        *p++ = '\\';
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 0xF];
    }
    return p;
}

void appendObject(QByteArray& out, const QJsonObject& object);
void appendArray(QByteArray& out, const QJsonArray& array);

} // namespace

void appendJsonString(QByteArray& out, QStringView text) {
    // Worst case: six bytes per UTF-16 unit (\u00xx), plus the quotes.
    char* p = grow(out, text.size() * 6 + 2);
    *p++ = '"';
    const char16_t* s = text.utf16();
    const char16_t* const end = s + text.size();
    while (s < end) {
        const unsigned c = *s++;
        if (c < 0x80) {
            p = putAscii(p, c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && s < end && *s >= 0xDC00 && *s <= 0xDFFF) {
            const unsigned code = 0x10000 + ((c - 0xD800) << 10) + (unsigned(*s++) - 0xDC00);
            *p++ = char(0xF0 | (code >> 18));
            *p++ = char(0x80 | ((code >> 12) & 0x3F));
            *p++ = char(0x80 | ((code >> 6) & 0x3F));
            *p++ = char(0x80 | (code & 0x3F));
        } else {
            // A lone surrogate has no UTF-8 form: it becomes U+FFFD.
            const unsigned code = (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
            *p++ = char(0xE0 | (code >> 12));
            *p++ = char(0x80 | ((code >> 6) & 0x3F));
            *p++ = char(0x80 | (code & 0x3F));
        }
    }
    *p++ = '"';
    shrinkTo(out, p);
}

void appendJsonString(QByteArray& out, QLatin1StringView text) {
    char* p = grow(out, text.size() * 6 + 2);
    *p++ = '"';
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = s + text.size();
    while (s < end) {
        const unsigned c = *s++;
        if (c < 0x80) {
            p = putAscii(p, c);
        } else {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    *p++ = '"';
    shrinkTo(out, p);
}

void appendJsonNumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[32];
    std::to_chars_result result;
    if (value == std::trunc(value) && std::fabs(value) <= 9007199254740992.0)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value); // shortest exact form
    out.append(buffer, result.ptr - buffer);
}

void appendJson(QByteArray& out, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        appendJsonNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        appendJsonString(out, value.toString());
        break;
    case QJsonValue::Array:
        appendArray(out, value.toArray());
        break;
    case QJsonValue::Object:
        appendObject(out, value.toObject());
        break;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        break;
    }
}

namespace {

void appendObject(QByteArray& out, const QJsonObject& object) {
    out.append('{');
    bool first = true;
    // QJsonObject keeps its members sorted by key.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!first)
            out.append(',');
        first = false;
        appendJsonString(out, it.key());
        out.append(':');
        appendJson(out, it.value());
    }
    out.append('}');
}

void appendArray(QByteArray& out, const QJsonArray& array) {
    out.append('[');
    bool first = true;
    for (const QJsonValue& item : array) {
        if (!first)
            out.append(',');
        first = false;
        appendJson(out, item);
    }
    out.append(']');
}

} // namespace

QByteArray writeJson(const QJsonValue& value) {
    QByteArray out;
    appendJson(out, value);
    return out;
}

QByteArray writeJson(const QJsonObject& object) {
    QByteArray out;
    appendObject(out, object);
    return out;
}

QByteArray writeJson(const QJsonArray& array) {
    QByteArray out;
    appendArray(out, array);
    return out;
}

} // namespace platform
