// The viewer server's request checks: a random token minted per run, which
// every request must carry (in the query or the cookie set on first load),
// and the Host and Origin headers, which must name the address the server
// listens on, so that a page from elsewhere cannot reach it through a
// rebound DNS name.
#pragma once

#include <string>
#include <vector>

namespace view {

// 32 hex digits from the kernel's random source.
std::string mint_token();

// Constant-time comparison of a presented token with the run's.
bool token_matches(const std::string& presented, const std::string& token);

// The token in a Cookie header (name tessivar_token), or "".
std::string token_from_cookie(const std::string& cookie_header);

// The Set-Cookie value that carries the token to later requests.
std::string token_cookie(const std::string& token);

class HostCheck {
public:
    // The listening address as given (127.0.0.1, ::1, 0.0.0.0, a name) and
    // the port actually bound. Loopback addresses also accept "localhost".
    HostCheck(const std::string& listen_address, int port);
    // A Host header (name or address, with the port) the server answers to.
    bool host_ok(const std::string& host_header) const;
    // An Origin header: empty (same-origin navigations send none) or
    // http://HOST with an accepted HOST.
    bool origin_ok(const std::string& origin_header) const;
    // The address to print in the URL.
    const std::string& url_host() const { return url_host_; }

private:
    std::vector<std::string> hosts_;  // accepted "name:port" forms, lower case
    std::string url_host_;
};

}  // namespace view
