/*
 * Turns a JSON value into indented text by walking it recursively, and rounds numbers before they
 * are put into a document. Strings are written here because the library's own dump throws on
 * invalid UTF-8 by default; numbers, booleans and null are left to dump. The rounding helpers
 * return JSON values rather than text, so that null can stand for a number that is not finite.
 */
#include "json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tool {

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when the byte there does
// not start one (overlong forms, surrogates and code points past U+10FFFF
// are not valid).
size_t utf8_length(const std::string& s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 followed by a byte below A0 would be overlong, and ED followed by one above 9F a
        // surrogate: ED A0 80 would be U+D800.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // The same for four bytes: F0 80 would start an overlong form, and F4 90 80 80 would be
        // U+110000.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    // Tested before the later bytes are read, so a string that ends inside a character is not read
    // past its end.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

void put_string(std::string& out, const std::string& s) {
    out += '"';
    char buf[8];
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = utf8_length(s, i);
        if (n == 0) {  // a byte outside UTF-8, kept as its escape
            std::snprintf(buf, sizeof buf, "\\udc%02x", c);
            out += buf;
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(s, i, n);
            i += n;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
        ++i;
    }
    out += '"';
}

// The caller has already indented the line, so a nested value starts right after its key.
void put(std::string& out, const nlohmann::json& j, size_t level) {
    const std::string inner((level + 1) * 2, ' '), outer(level * 2, ' ');
    if (j.is_object()) {
        if (j.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            out += first ? "" : ",\n";
            first = false;
            out += inner;
            put_string(out, it.key());
            out += ": ";
            put(out, it.value(), level + 1);
        }
        out += "\n" + outer + "}";
    } else if (j.is_array()) {
        if (j.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (size_t k = 0; k < j.size(); ++k) {
            out += k ? ",\n" : "";
            out += inner;
            put(out, j[k], level + 1);
        }
        out += "\n" + outer + "]";
    } else if (j.is_string()) {
        put_string(out, j.get_ref<const std::string&>());
    } else {
        out += j.dump();  // numbers, booleans, null
    }
}

}  // namespace

nlohmann::json float_value(double v) {
    if (!std::isfinite(v)) return nullptr;
    // The float's shortest decimal form, read back as a double.
    char buf[32];
    // The float nearest 0.1 widens to 0.10000000149011612; its shortest form is 0.1. to_chars
    // writes no terminator, so r.ptr marks the end.
    const auto r = std::to_chars(buf, buf + sizeof buf, float(v));
    return std::strtod(std::string(buf, r.ptr).c_str(), nullptr);
}

nlohmann::json decimals(double v, int places) {
    if (!std::isfinite(v)) return nullptr;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, v);
    const double r = std::strtod(buf, nullptr);
    // With three places -0.0004 prints as -0.000 and reads back as -0, which equals 0.
    return r == 0 ? 0.0 : r;  // no -0
}

nlohmann::json temperature_value(double v) { return decimals(v, 3); }

nlohmann::json ratio_value(double v) {
    if (!std::isfinite(v)) return nullptr;
    char buf[64];
    // Significant digits keep small shares apart from zero: 0.000123456789 becomes 0.000123457.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return std::strtod(buf, nullptr);
}

std::string json_text(const nlohmann::json& doc) {
    std::string out;
    put(out, doc, 0);
    return out;
}

}  // namespace tool
