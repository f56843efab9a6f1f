// The HTTP side of the viewer (cpp-httplib): request checks first, then the
// front end's files and the JSON and binary API of viewer.h.
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "../options.h"
#include "assets.h"
#include "security.h"
#include "tessivar_host/interrupt.h"
#include "view.h"
#include "viewer.h"

extern char** environ;

namespace view {

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

void fail(httplib::Response& res, int status, const std::string& what) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", what}}.dump(), "application/json");
}

// Runs a handler, turning its exceptions into statuses with the reason.
Handler guarded(Handler h) {
    // The handler is captured by value because the returned function is stored and runs long after
    // guarded() has returned.
    return [h](const httplib::Request& req, httplib::Response& res) {
        try {
            h(req, res);
        } catch (const RequestError& e) {
            // A RequestError brings its own status; other standard exceptions become a 500 below.
            fail(res, e.status(), e.what());
        } catch (const std::exception& e) {
            fail(res, 500, e.what());
        }
    };
}

uint32_t file_id(const httplib::Request& req) {
    const std::string t = req.get_param_value("file");
    char* end = nullptr;
    const unsigned long v = std::strtoul(t.c_str(), &end, 10);
    // strtoul stops at the first character that is not a digit, so "12x" leaves end on the x. It
    // would also accept a minus sign and wrap the value, hence the test of t[0]. Ids start at 1,
    // and the range is checked before the cast narrows it.
    if (t.empty() || *end || t[0] == '-' || v == 0 || v > UINT32_MAX) throw RequestError(400, "file must be a file id");
    return uint32_t(v);
}

void open_browser(const std::string& url) {
    // Without a display there is nothing to open, and the printed address is enough.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
    pid_t pid;
    // The URL is passed as an argument of its own, with no shell to interpret it.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        std::fprintf(stderr, "tessivar view: could not start a browser; open the address above\n");
        return;
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // no zombie left behind
}

}  // namespace

// Sets up in a fixed order: arguments, catalogue, socket, request checks, routes, then the printed
// address. Handlers capture these locals by reference, which holds because listen_after_bind
// blocks here until the server has stopped.
void run_view(const ViewOptions& opt) {
    if (opt.port < 0 || opt.port > 65535) throw tool::UsageError("--port must be 0..65535");
    std::vector<std::pair<std::string, tessivar_host::Palette>> palettes;
    for (const std::string& f : opt.palette_files) {
        const size_t slash = f.find_last_of('/');
        palettes.emplace_back(slash == std::string::npos ? f : f.substr(slash + 1), tessivar_host::palette_from_file(f));
    }
    std::vector<std::string> inputs = opt.inputs;
    // With no inputs the viewer shows the current folder.
    if (inputs.empty()) inputs.push_back(".");
    // A pointer, since Catalogue has no default constructor and has to be built inside the try.
    // Its complaint about an argument is passed on as a usage error.
    std::unique_ptr<Catalogue> cat;
    try {
        cat = std::make_unique<Catalogue>(inputs);
    } catch (const std::runtime_error& e) {
        throw tool::UsageError(e.what());
    }
    // The catalogue is moved into the viewer, and cat is not used after this.
    Viewer viewer(std::move(*cat), std::move(palettes));
    const std::string token = mint_token();

    httplib::Server svr;
    // Request bodies are limited to 1048576 bytes, which concerns the posted measurements.
    svr.set_payload_max_length(size_t(1) << 20);
    // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, which would
    // let another process bind the same port and take requests (the token).
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
    });
    svr.set_read_timeout(10);
    // An idle connection holds a worker until this runs out, and stopping
    // waits for the workers: one second keeps Ctrl-C prompt.
    svr.set_keep_alive_timeout(1);
    svr.set_write_timeout(10);
    std::string address = opt.listen;
    // Accepts "[::1]" as written in URLs, but binding needs the bare "::1". HostCheck puts the
    // brackets back.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
    if (address.find(':') != std::string::npos) svr.set_address_family(AF_INET6);
    // Port 0 lets the system choose one. Binding comes before HostCheck and the URL because both
    // need the actual number; -1 stands for failure in both cases.
    const int port = opt.port ? (svr.bind_to_port(address, opt.port) ? opt.port : -1) : svr.bind_to_any_port(address);
    if (port < 0)
        throw std::runtime_error("cannot listen on " + opt.listen + (opt.port ? ":" + std::to_string(opt.port) : "") +
                                 " (in use, or not an address of this machine)");
    const HostCheck hosts(address, port);

    // Runs before any route, so the front end's files need the token as much as the API does.
    // Handled ends the request with the response set here; Unhandled passes it on to the routes.
    svr.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        // A name that is not this server's is a rebound DNS name or a
        // misdirected request; an Origin from elsewhere a foreign page.
        if (!hosts.host_ok(req.get_header_value("Host"))) {
            fail(res, 421, "this viewer answers only to " + hosts.url_host());
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!hosts.origin_ok(req.get_header_value("Origin"))) {
            fail(res, 403, "requests from other sites are refused");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The first load carries the token in its query. Requests the page makes later have only
        // the cookie, so either is accepted.
        const bool in_query = token_matches(req.get_param_value("token"), token);
        if (!in_query && !token_matches(token_from_cookie(req.get_header_value("Cookie")), token)) {
            fail(res, 403, "this viewer needs the address it printed, with its token");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Sent only when the query held the right token, so a request that came in by cookie does
        // not set it again.
        if (in_query) res.set_header("Set-Cookie", token_cookie(token));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        // The first page's address contains the token, and this keeps it out of the Referer header
        // of requests the page makes.
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("X-Frame-Options", "DENY");
        // Scripts and styles load only from this server, so inline ones in the pages do not run.
        // Images may also come from blob: and data: URLs.
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
                       "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    });

    auto asset = [](const std::string& path, httplib::Response& res) {
        const Asset* a = find_asset(path);
        if (!a) return fail(res, 404, "no such page");
        res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->type);
    };
    svr.Get("/", guarded([&](const httplib::Request&, httplib::Response& res) { asset("index.html", res); }));
    // The first group is the path handed to find_asset: /app/js/main.js gives js/main.js. A dot is
    // allowed only before the extension, so ".." does not match.
    svr.Get(R"(/app/([A-Za-z0-9_\-/]+\.(js|css|svg)))", guarded([&](const httplib::Request& req, httplib::Response& res) {
        asset(req.matches[1], res);
    }));
    svr.Get("/api/settings", guarded([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(Viewer::settings().dump(), "application/json");
    }));
    svr.Get("/api/materials", guarded([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(Viewer::materials().dump(), "application/json");
    }));
    svr.Get("/api/palettes", guarded([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(viewer.palettes().dump(), "application/json");
    }));
    svr.Get("/api/files", guarded([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(viewer.files().dump(), "application/json");
    }));
    svr.Get("/api/thumbnail", guarded([&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(viewer.thumbnail(file_id(req)), "image/png");
    }));
    svr.Get("/api/picture", guarded([&](const httplib::Request& req, httplib::Response& res) {
        // The pixels travel as the body and their description as a header of the same response.
        // The -1 below prints the JSON on one line, as a header value must be.
        Picture p = viewer.picture(Query(req.params.begin(), req.params.end()));
        // Non-ASCII in names and labels is escaped, as headers need.
        res.set_header("X-Tessivar-Info", p.info.dump(-1, ' ', true));
        res.set_content(std::move(p.rgba), "application/octet-stream");
    }));
    svr.Get("/api/picture.png", guarded([&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(viewer.picture_png(Query(req.params.begin(), req.params.end())), "image/png");
    }));
    svr.Get("/api/pixels", guarded([&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(viewer.pixels(Query(req.params.begin(), req.params.end())), "application/octet-stream");
    }));
    svr.Get("/api/temperatures.csv", guarded([&](const httplib::Request& req, httplib::Response& res) {
        // The values (4 bytes a pixel, as /api/pixels) are taken under the
        // viewer's lock; the text, about 8 bytes a pixel, is formatted and
        // sent in pieces of about 64 KB after it, never held whole.
        auto t = std::make_shared<TemperatureTable>(viewer.temperatures(Query(req.params.begin(), req.params.end())));
        res.set_chunked_content_provider("text/csv; charset=utf-8", [t](size_t, httplib::DataSink& sink) {
            // The whole table is written in one call of the provider. done() ends the chunked body
            // and is reached only when temperature_csv returns true.
            if (tessivar_host::temperature_csv(t->values, t->width, t->height, t->unit, t->meta,
                                               [&](const char* d, size_t n) { return sink.write(d, n); }))
                sink.done();
            return true;
        });
    }));
    svr.Post("/api/measure", guarded([&](const httplib::Request& req, httplib::Response& res) {
        // Must be found at position 0, so "application/json; charset=utf-8" passes, while another
        // type or a missing header is refused.
        if (req.get_header_value("Content-Type").find("application/json") != 0)
            throw RequestError(415, "measurements are posted as application/json");
        res.set_content(viewer.measure(Query(req.params.begin(), req.params.end()), req.body).dump(), "application/json");
    }));

    // url_host() already includes the port.
    const std::string url = "http://" + hosts.url_host() + "/?token=" + token;
    std::printf("tessivar view: %s\n", url.c_str());
    // Compares the address without brackets, so [::1] gives no warning.
    if (address != "127.0.0.1" && address != "::1" && address != "localhost")
        std::fprintf(stderr, "tessivar view: warning: listening on %s; whoever reaches it with the address above "
                             "can read the files it shows\n", opt.listen.c_str());
    std::printf("tessivar view: press Ctrl-C to stop\n");
    // Output to a pipe is buffered, and the call below blocks, so without the flush a reading
    // program would not see the address.
    std::fflush(stdout);
    if (!opt.no_browser) open_browser(url);

    // Ctrl-C and SIGTERM stop the server from this watcher.
    std::atomic<bool> done{false};
    // Listening blocks this thread, so another one polls the interruption flag every 50 ms.
    std::thread watcher([&] {
        // Stopped again until the listener has ended: a signal that came
        // before it started would otherwise be missed.
        while (!done) {
            if (tessivar_host::interruption()) svr.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const bool ok = svr.listen_after_bind();
    // Set once listening has ended for whatever reason, so the watcher leaves its loop. It must be
    // joined before done and svr, which it refers to, go out of scope.
    done = true;
    watcher.join();
    // Tested before ok: a stop by signal is a normal end whatever the listener returned, and only
    // an end without one is an error.
    if (tessivar_host::interruption()) {
        std::printf("tessivar view: stopped\n");
        return;
    }
    if (!ok) throw std::runtime_error("the server stopped");
}

}  // namespace view
