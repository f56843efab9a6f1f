/*
 * Mints the access token and compares it, moves it in and out of a cookie, and matches Host and
 * Origin headers. HostCheck works out the accepted "name:port" strings once, in lower case, so
 * each request needs only a lookup.
 */
#include "security.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace view {

std::string mint_token() {
    uint8_t bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the buffer is filled from where the last
    // call stopped.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) throw std::runtime_error("no random source for the access token");
        got += size_t(n);
    }
    std::string t;
    char hex[3];
    for (uint8_t b : bytes) {
        // Two digits with a leading zero, so 10 gives "0a" and 16 bytes make 32 characters.
        std::snprintf(hex, sizeof hex, "%02x", b);
        t += hex;
    }
    return t;
}

bool token_matches(const std::string& presented, const std::string& token) {
    // An empty run token matches nothing, not even an empty one presented.
    if (presented.size() != token.size() || token.empty()) return false;
    unsigned diff = 0;
    // Collects the differences over the whole length instead of stopping at the first, so the time
    // does not depend on where they are.
    for (size_t i = 0; i < token.size(); ++i) diff |= unsigned(uint8_t(presented[i]) ^ uint8_t(token[i]));
    return diff == 0;
}

std::string token_from_cookie(const std::string& header) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        const size_t first = part.find_first_not_of(' ');
        // Cookies are separated by "; ", so "a=1; tessivar_token=ab" needs its leading space
        // removed before the name can match.
        part = first == std::string::npos ? std::string() : part.substr(first);
        const std::string name = "tessivar_token=";
        if (part.compare(0, name.size(), name) == 0) return part.substr(name.size());
        pos = end + 1;
    }
    return "";
}

std::string token_cookie(const std::string& token) {
    return "tessivar_token=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_loopback(const std::string& a) {
    return a == "localhost" || a == "::1" || a.compare(0, 4, "127.") == 0;
}

std::string bracketed(const std::string& a) { return a.find(':') != std::string::npos ? "[" + a + "]" : a; }

}  // namespace

HostCheck::HostCheck(const std::string& address, int port) {
    const std::string p = ":" + std::to_string(port);
    const std::string a = lower(address);
    url_host_ = bracketed(a == "0.0.0.0" ? "127.0.0.1" : a == "::" ? "::1" : a) + p;
    hosts_.push_back(bracketed(a) + p);
    if (is_loopback(a) || a == "0.0.0.0" || a == "::")
        for (const char* n : {"localhost", "127.0.0.1", "[::1]"}) hosts_.push_back(n + p);
}

bool HostCheck::host_ok(const std::string& header) const {
    const std::string h = lower(header);
    return std::find(hosts_.begin(), hosts_.end(), h) != hosts_.end();
}

bool HostCheck::origin_ok(const std::string& origin) const {
    if (origin.empty()) return true;
    const std::string o = lower(origin), scheme = "http://";
    // An https origin or the literal "null" fails on the scheme.
    return o.compare(0, scheme.size(), scheme) == 0 && host_ok(o.substr(scheme.size()));
}

}  // namespace view
