// tessivar: renders thermal camera files with the Tessivar colour engine.
// Exit codes: 0 success, 1 file or processing error, 2 usage error, 3 no
// visible photo in the file (tessivar photo).
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "tessivar_host/render.h"
#include "tessivar_host/settings.h"
#include "tessivar.h"
#include "tessivar_host/frame.h"
#include "tessivar_host/interrupt.h"
#include "view/view.h"

namespace {

// Every number option must be finite: nan and inf are usage errors.
const CLI::Validator kFinite(
    [](std::string& text) -> std::string {
        // CLI11 takes an empty string as valid and any other as the error message. The number
        // parsed here is dropped; CLI11 converts the text for the option's variable itself.
        double v;
        if (!tessivar_host::parse_number(text, &v)) return "'" + text + "' is not a finite number";
        return std::string();
    },
    "FINITE");

// An option of the host's settings table: its name, help, default and the
// check of its range with the table's message.
template <typename T>
CLI::Option* add_setting(CLI::App* cmd, const char* name, T& value) {
    // The result is dereferenced at once, so name has to be in the table. The checks below keep a
    // reference to the entry and run during parsing, so the table must still exist then.
    const tessivar_host::SettingSpec& entry = *tessivar_host::find_setting(name);
    CLI::Option* o = cmd->add_option(std::string("--") + entry.name, value, entry.help);
    // This sets only what the help shows. The value used when the option is not given is the one
    // the variable already holds.
    if (*entry.default_text) o->default_str(entry.default_text);
    using tessivar_host::SettingKind;
    // CLI11 runs checks in the order they were added and stops at the first message. The range
    // check therefore sees only text that kFinite has accepted, which is why it can ignore the
    // result of parse_number.
    if (entry.kind == SettingKind::number || entry.kind == SettingKind::integer) {
        o->check(kFinite);
        o->check(CLI::Validator(
            [&entry](std::string& text) -> std::string {
                double v = 0;
                tessivar_host::parse_number(text, &v);
                // check_setting reports by throwing, while CLI11 wants the message returned.
                // Passed on this way, a value out of range ends as a parse error, which main turns
                // into exit status 2.
                try {
                    tessivar_host::check_setting(entry, v);
                } catch (const tessivar_host::SettingError& e) {
                    return e.what();
                }
                return std::string();
            },
            ""));
    } else if (entry.kind == SettingKind::choice && std::string(entry.name) != "palette") {
        // (Palette names have aliases; the palette lookup checks them.)
        o->check(CLI::Validator(
            [&entry](std::string& text) -> std::string {
                // The comparison is exact, so case matters: a choice given in capitals does not
                // match one listed in small letters.
                for (const std::string& c : tessivar_host::setting_choices(entry))
                    if (c == text) return std::string();
                return "'" + text + "': " + entry.error;
            },
            ""));
    }
    // Returned so that the caller can chain further rules, such as excludes or allow_extra_args.
    return o;
}

// The rendering settings of the table, in its order; --size (the tool's
// own) beside --scale.
void add_settings(CLI::App* render, tool::RenderOptions& r) {
    // Kept for the options that exclude them. The table has to list palette before palette-file,
    // since pal is still null until the palette entry has been handled.
    CLI::Option* pal = nullptr;
    CLI::Option* scale = nullptr;
    // The table gives the order, names and help, and this chain ties each name to its field. An
    // entry without a branch here gets no option on render from this function, so a new setting
    // needs a line below as well.
    for (const tessivar_host::SettingSpec& entry : tessivar_host::setting_specs()) {
        const std::string n = entry.name;
        if (n == "palette") pal = add_setting(render, entry.name, r.palette);
        else if (n == "palette-file") add_setting(render, entry.name, r.palette_file)->excludes(pal);
        else if (n == "agc") add_setting(render, entry.name, r.agc);
        else if (n == "clip") add_setting(render, entry.name, r.clip);
        else if (n == "plateau") add_setting(render, entry.name, r.plateau);
        else if (n == "span") add_setting(render, entry.name, r.span);
        else if (n == "damping") add_setting(render, entry.name, r.damping);
        else if (n == "scale") {
            // --size is added straight after --scale, so the pointer is set whatever the order of
            // the table. Giving both options is refused while parsing.
            scale = add_setting(render, entry.name, r.scale);
            render->add_option("--size", r.size, "output size WIDTHxHEIGHT, a whole multiple of the frame size")->excludes(scale);
        } else if (n == "alarm") add_setting(render, entry.name, r.alarms)->allow_extra_args(false);
        else if (n == "alarm-style") add_setting(render, entry.name, r.alarm_style);
        else if (n == "alarm-band") add_setting(render, entry.name, r.alarm_band);
        else if (n == "alarm-exact") render->add_flag("--alarm-exact", r.alarm_exact, entry.help);
        else if (n == "alarm-palette") add_setting(render, entry.name, r.alarm_palettes)->allow_extra_args(false);
        else if (n == "air-temp") add_setting(render, entry.name, r.air_temp);
        else if (n == "humidity") add_setting(render, entry.name, r.humidity);
        else if (n == "target-humidity") add_setting(render, entry.name, r.target_humidity);
        else if (n == "nr") add_setting(render, entry.name, r.nr);
        // raw-map: a common option (info takes it too).
    }
}

// With inputs the positional collects a list, as render needs; without it exactly one file goes
// into c.input, as for info and raw-of. CLI11 keeps references to these variables, so they must
// outlive the parsing.
void add_common(CLI::App* cmd, tool::CommonOptions& c, std::vector<std::string>* inputs = nullptr) {
    if (inputs)
        cmd->add_option("INPUT", *inputs,
                        "input file(s): radiometric JPEG, .seq, FFF, 16-bit TIFF/PNG/PGM, or raw; several files, "
                        "folders or patterns (*.jpg) make a batch (see --out-dir)")
            ->required();
    else
        cmd->add_option("INPUT", c.input, "input file: radiometric JPEG, .seq, FFF, 16-bit TIFF/PNG/PGM, or raw")
            ->required();
    cmd->add_option("--raw-size", c.raw_size, "headerless little-endian 16-bit input of WIDTHxHEIGHT (a file of several frames is a sequence)");
    // Added here for all the commands that share these options. add_settings passes over this
    // entry because CLI11 throws when one command gets the same option name twice.
    add_setting(cmd, "raw-map", c.raw_map);
    // The limit in the help text is written out by hand, apart from the constant in the check, so
    // a change of kMaxPixels has to be made in both places.
    cmd->add_option("--max-pixels", c.max_pixels,
                    "largest frame read, in pixels; larger ones are refused from the file's header, before decoding "
                    "(at most 67108864)")
        ->capture_default_str()
        ->check(CLI::Range(uint64_t(1), tessivar_host::kMaxPixels));
    // The radiometry options share one help group. Their check at this point is for finite numbers
    // only, so the ranges in the help texts are for the reader and are not enforced by the parser.
    tool::RadiometryOptions& r = c.radiometry;
    const char* g = "Radiometry (default: the file's values)";
    cmd->add_option("--emissivity", r.emissivity, "object emissivity, above 0 up to 1")->check(kFinite)->group(g);
    cmd->add_option("--reflected", r.reflected, "reflected apparent temperature, C")->check(kFinite)->group(g);
    cmd->add_option("--distance", r.distance, "object distance in metres (0: no atmosphere)")->check(kFinite)->group(g);
    cmd->add_option("--atm-temp", r.atm_temp, "atmospheric temperature, C")->check(kFinite)->group(g);
    cmd->add_option("--atm-humidity", r.atm_humidity, "relative humidity of the atmosphere, percent")->check(kFinite)->group(g);
    cmd->add_option("--window-temp", r.window_temp, "external window or optics temperature, C")->check(kFinite)->group(g);
    cmd->add_option("--window-trans", r.window_trans, "external window or optics transmission, above 0 up to 1")
        ->check(kFinite)
        ->group(g);
    cmd->add_option("--params", c.params_path,
                    "parameter file (.csv or .json): file name or pattern -> emissivity, reflected, distance, "
                    "atm-temp, atm-humidity, window-temp, window-trans, material; a matching row's values come "
                    "before the options above, which come before the file's")
        ->group(g);
    cmd->add_option("--materials", c.materials_path,
                    "material file (NAME,EMISSIVITY lines) added to the built-in materials that --params and "
                    "regions (:material=NAME) name")
        ->group(g);
}

// Everything printed on standard output reaches it, or the run fails: a
// full disk or a closed pipe under a report is exit 1 with a message, never
// a success with a cut document.
int finish_stdout(int status) {
    // Cleared so that an error left over from earlier work is not printed as the reason for a
    // failed write.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    // Saved at once, because the calls that follow may change errno.
    const int flush_errno = errno;
    // Catches a write that failed earlier, during some printf, even when the last flush had
    // nothing left to send.
    const bool clean = !std::ferror(stdout);
    // Some errors show only on closing. Nothing may be printed on standard output after this, so
    // the function has to be the last step of the run.
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && clean && closed) return status;
    // The flush's own error comes first. A value of 0 means that no reason is known, and the
    // message then ends after "write failed".
    const int e = !flushed ? flush_errno : errno;
    std::fprintf(stderr, "tessivar: standard output: write failed%s%s\n", e ? ": " : "", e ? std::strerror(e) : "");
    // Only a success is turned into a failure: status 0 becomes 1, while a 2 or 3 from the command
    // is kept.
    return status == 0 ? 1 : status;
}

// Runs the chosen subcommand; the exit status.
int run_command(CLI::App* demo, CLI::App* render, CLI::App* info, CLI::App* raw_of, CLI::App* photo, CLI::App* viewer,
                const std::string& demo_dir, int demo_nr, const tool::RenderOptions& r,
                const tool::CommonOptions& info_opt, const std::string& raw_of_temp,
                const tool::CommonOptions& raw_of_opt, const tool::PhotoOptions& photo_opt,
                const view::ViewOptions& view_opt) {
    // An App converts to true when it was named on the command line. The parser requires exactly
    // one subcommand, so one branch runs.
    try {
        if (*demo) tool::run_demo(demo_dir, demo_nr);
        else if (*render) tool::run_render(r);
        else if (*info) tool::run_info(info_opt);
        else if (*raw_of) tool::run_raw_of(raw_of_temp, raw_of_opt);
        else if (*photo) tool::run_photo(photo_opt);
        else if (*viewer) {
#ifdef TESSIVAR_VIEW
            // The view subcommand is registered in either build, so its help and options stay the
            // same. Without TESSIVAR_VIEW it ends as a usage error, status 2.
            view::run_view(view_opt);
#else
            (void)view_opt;
            throw tool::UsageError("this tessivar was built without cpp-httplib, so without the viewer "
                                   "(Debian: libcpp-httplib-dev, then build again)");
#endif
        }
    } catch (const tessivar_host::Interrupted& e) {
        // Handlers are tried from top to bottom, so the specific types must come before
        // std::exception. Placed after it, NoPhoto would end with status 1 instead of 3.
        std::fprintf(stderr, "tessivar: %s\n", e.what());
        return e.exit_status();
    } catch (const tool::UsageError& e) {
        std::fprintf(stderr, "tessivar: %s\n", e.what());
        return 2;
    } catch (const tool::NoPhoto& e) {
        std::fprintf(stderr, "tessivar: %s\n", e.what());
        return 3;
    } catch (const tessivar_host::SettingError& e) {
        std::fprintf(stderr, "tessivar: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessivar: %s\n", e.what());
        // A write cut short by Ctrl-C (on a pipe, say) still ends as an interruption.
        if (int sig = tessivar_host::interruption()) {
            // 128 plus the signal's number is what shells report for a process ended by a signal:
            // Ctrl-C, signal 2, gives 130. The first message stays, so both the failed step and
            // the interruption are seen.
            std::fprintf(stderr, "tessivar: interrupted by %s\n", tessivar_host::signal_name(sig).c_str());
            return 128 + sig;
        }
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tessivar: pseudo-colour rendering of thermal camera files with the Tessivar colour engine.\n"
                 "Exit codes: 0 success, 1 file or processing error, 2 usage error, 3 no visible photo (photo)."};
    // Exactly one subcommand: none at all is an error, and so is a second one.
    app.require_subcommand(1);
    // Without a subcommand, name the ones there are (an unknown word lands
    // here too, as an extra argument).
    app.failure_message([](const CLI::App* a, const CLI::Error& e) {
        // Only a missing or an unknown word gets the list of subcommands added. Other errors, such
        // as a value out of range, keep CLI11's message unchanged.
        std::string msg = CLI::FailureMessage::simple(a, e);
        if (e.get_name() == "RequiredError" || e.get_name() == "ExtrasError")
            msg += "Subcommands: demo, info, photo, raw-of, render, view (tessivar SUBCOMMAND --help for each).\n";
        return msg;
    });
    char version[80];
    // The cast makes the engine's version match %08X, which takes an unsigned int; it is padded
    // with zeros to eight hexadecimal digits.
    std::snprintf(version, sizeof version, "tessivar %s (engine version 0x%08X)", TESSIVAR_TOOL_VERSION,
                  unsigned(CE_GetVersion()));
    app.set_version_flag("--version", std::string(version));

    // This variable and the option structures below are bound to the parser by reference and read
    // by run_command afterwards, so they live in main. What they hold before parsing is the
    // default.
    std::string demo_dir = "tessivar-demo";
    int demo_nr = 0;
    CLI::App* demo = app.add_subcommand("demo", "render the built-in synthetic scene through the whole pipeline "
                                                "(with alarms) and write PNGs into a directory");
    demo->add_option("-o,--output", demo_dir, "output directory (created if missing)")->capture_default_str();
    add_setting(demo, "nr", demo_nr);

    tool::RenderOptions r;
    CLI::App* render = app.add_subcommand("render", "render a file (every frame of a sequence) to PNG and/or NV16");
    // For render the positional arguments go to r.inputs; the parser leaves r.common.input alone.
    add_common(render, r.common, &r.inputs);
    const char* batch = "Batches (several inputs, a folder or a pattern)";
    render->add_option("--out-dir", r.out_dir,
                       "output folder of a batch (created if missing); -o, --yuv, --lut and --temperatures are then "
                       "name patterns with {stem}, {name} and {index} (default -o {stem}.png)")
        ->group(batch);
    render->add_option("-j,--jobs", r.jobs,
                       "files rendered at once, one engine each (1..64; at most twice the processors run at once)")
        ->check(CLI::Range(1, 64))
        ->group(batch);
    // The upper bound of 2^30 MB is 2^50 bytes, so a limit converted to bytes still fits in 64
    // bits. capture_default_str records the value held at this moment for the help, so the default
    // has to be in place already.
    render->add_option("--max-memory", r.max_memory_mb,
                       "working memory in MB the batch's jobs share: a file waits until what its frames cost (from "
                       "their size and --scale) fits beside the others; a file larger than it all runs alone")
        ->capture_default_str()
        ->check(CLI::Range(uint64_t(16), uint64_t(1) << 30))
        ->group(batch);
    render->add_option("-o,--output", r.output, "output PNG (RGB; sequences: OUT-0000.png, OUT-0001.png, ...)");
    add_settings(render, r);
    render->add_option("--png-compression", r.png_compression,
                       "fast (about 1.1-1.3x larger files, several times quicker) or small (the smallest files)")
        ->capture_default_str()
        ->check(CLI::IsMember({"fast", "small"}));
    // The exclamation mark makes --no-bar store false in the same variable. With neither flag,
    // r.bar keeps its initial value.
    render->add_flag("--bar,!--no-bar", r.bar, "draw the colour bar beside the picture (default on)");
    render->add_option("--yuv", r.yuv_path, "also write the picture(s) as one NV16 stream (Y plane, then interleaved U,V)");
    render->add_option("--temperatures", r.temperatures,
                       "also write every pixel's temperature: OUT.tif/.tiff (32-bit float) or OUT.csv, with the file's "
                       "metadata (sequences: OUT-0000.tif, ...)");
    render->add_option("--unit", r.unit, "temperature unit of --temperatures and of the report legend: C, K or F")
        ->capture_default_str();
    render->add_option("--legend", r.legend,
                       "plain: labels at the bar's top, middle and bottom; report: five ticks in the --unit with the "
                       "degree sign, larger glyphs, and below the picture the scene's minimum and maximum (and where) "
                       "and each alarm's pixels, share of the frame and area on the object (cm2; also in --json, m2): "
                       "a pixel covers (2 d tan(fov/2) / width)^2 at the object distance d with the lens's "
                       "horizontal field of view, where both are known")
        ->capture_default_str();
    // A list option in CLI11 goes on taking the words after it. allow_extra_args(false) limits
    // each --spot to one value, so that in "--spot 10,20 a.jpg" the file stays an input. The other
    // repeatable options need it for the same reason.
    render->add_option("--spot", r.spots,
                       "spot meter at frame pixel X,Y (repeatable); printed, and drawn on the PNG; :average=N for the "
                       "mean over the N x N square around it (N odd), :label=NAME to name it, :emissivity=E etc.")
        ->allow_extra_args(false);
    render->add_option("--box", r.boxes,
                       "box X,Y,W,H in frame pixels (repeatable): minimum, maximum (and where), mean; drawn on the PNG")
        ->allow_extra_args(false);
    render->add_option("--ellipse", r.ellipses,
                       "ellipse inscribed in the box X,Y,W,H (repeatable; pixels whose centres lie inside): minimum, "
                       "maximum (and where), mean, standard deviation, pixel count; :emissivity=E etc. as for --box")
        ->allow_extra_args(false);
    // No delimiter is set, so CLI11 does not split at the commas and the whole list of corners
    // arrives as one item. The number of corners is therefore not checked by the parser.
    render->add_option("--polygon", r.polygons,
                       "polygon X1,Y1,X2,Y2,X3,Y3,... in frame coordinates (repeatable; even-odd rule over pixel "
                       "centres): as --ellipse")
        ->allow_extra_args(false);
    render->add_option("--profile", r.profiles,
                       "temperature along the line X0,Y0-X1,Y1 written X0,Y0,X1,Y1[:label=NAME] (repeatable): every "
                       "sample in --json, the samples' minimum, maximum, mean and spread in the text; drawn on the PNG")
        ->allow_extra_args(false);
    render->add_option("--delta", r.deltas,
                       "temperature difference A,B (repeatable): region A minus B, each a region's name (label=NAME, or "
                       "Sp1, Bx1, El1, Po1, Li1, ... by kind and order) with an optional .min, .max or .mean (default: "
                       "a spot's value, a region's maximum), or B atm (the atmosphere temperature) or a temperature "
                       "such as 25C")
        ->allow_extra_args(false);
    render->add_option("--reference", r.reference,
                       "every other region's difference against this one: a region's name[.STAT], atm or a temperature");
    render->add_flag("--labels", r.labels,
                     "draw every region's name beside it on the PNG (regions given :label=NAME are always labelled)");
    render->add_flag("--markers", r.markers, "mark the hot spot (+) and cold spot (x) on the PNG and print them");
    // render keeps this flag in its own options, while info and raw-of bind --json to the one in
    // their CommonOptions.
    render->add_flag("--json", r.json,
                     "report as JSON on standard output: outputs, colour bar and, per frame, spots, boxes, hot and "
                     "cold spots, mean and capture time; a batch prints one document for the run (files in input order, "
                     "each with its outputs, report or error)");
    render->add_option("--lut", r.lut_path, "also write the raw-to-colour table as CSV (16384 rows)");
    render->add_option("--report", r.report,
                       "write an inspection report, OUT.html (one self-contained page) or OUT.pdf: the picture with "
                       "every region named, the colour bar, the tables of spots, regions, differences and alarms, the "
                       "radiometric parameters, capture time, camera and lens (a sequence: its first frame; a batch: "
                       "one report of every image with its thumbnail, written where it is named)");

    // info and raw-of each get their own CommonOptions, so options of the same name on different
    // subcommands do not share a variable.
    tool::CommonOptions info_opt;
    CLI::App* info = app.add_subcommand("info", "show size, frames, raw range, mapping, calibration, temperatures, display range, GPS position and each frame's capture time");
    add_common(info, info_opt);
    info->add_flag("--json", info_opt.json, "report as JSON (a sequence's frame_times: every frame's capture time)");
    // Writes the same variable as --raw-size. On render the same name means the size of the output
    // instead, so the two must not be merged into add_common.
    info->add_option("--size", info_opt.raw_size, "same as --raw-size");

    tool::CommonOptions raw_of_opt;
    std::string raw_of_temp;
    CLI::App* raw_of = app.add_subcommand("raw-of", "the raw count a temperature gives with a file's calibration "
                                                    "and radiometric parameters (the inverse of its temperatures)");
    // Positional arguments are filled in the order they are added. This one comes before
    // add_common so that the temperature precedes the file: tessivar raw-of 31C a.jpg.
    raw_of->add_option("TEMPERATURE", raw_of_temp, "temperature with its unit: 31C, 304.15K, 88F")->required();
    add_common(raw_of, raw_of_opt);
    raw_of->add_flag("--json", raw_of_opt.json, "answer as JSON (celsius, raw not rounded, count)");

    tool::PhotoOptions photo_opt;
    CLI::App* photo = app.add_subcommand("photo", "write the visible camera's photo that a radiometric file carries, as "
                                                  "stored (JPEG, PNG or raw data); exit 3 when it carries none");
    photo->add_option("INPUT", photo_opt.input, "radiometric JPEG, FFF record or .seq")->required();
    photo->add_option("-o,--output", photo_opt.output,
                      "output file, its extension that of the photo's format (.jpg, .png, .raw); default "
                      "STEM-photo.EXT in the current folder; - for standard output");
    // Frames count from 0, so the default is the first one, and a file with a single record needs
    // no option.
    photo->add_option("--frame", photo_opt.frame, "frame of a sequence whose record's photo is written")->capture_default_str();

    view::ViewOptions view_opt;
    CLI::App* viewer = app.add_subcommand("view", "browse files in a web browser: gallery, palettes and spans, hover "
                                                  "temperatures, measurements, isotherms, sequences (a local server)");
    // Not marked as required, unlike the inputs of the other commands, because an empty list has a
    // meaning of its own here.
    viewer->add_option("INPUT", view_opt.inputs, "files and folders to show (default: the current folder)");
    viewer->add_option("--port", view_opt.port, "port to listen on (default 0: any free port)")->check(CLI::Range(0, 65535));
    viewer->add_option("--listen", view_opt.listen,
                       "address to listen on (default 127.0.0.1, this machine only); the server answers only to "
                       "requests that name this address")
        ->capture_default_str();
    viewer->add_flag("--no-browser", view_opt.no_browser, "print the address without opening a browser");
    // One file for each use of the option, so that in "view --palette-file p.csv photos" the word
    // photos is still taken as an input.
    viewer->add_option("--palette-file", view_opt.palette_files, "palette file(s) to offer beside the built-in ones")
        ->allow_extra_args(false);

    bool known = false;
    // The empty filter makes CLI11 return every registered subcommand. Without an argument the
    // call would give only the parsed ones, and nothing is parsed yet. check_name compares by
    // CLI11's own rules, as the parser will.
    for (const CLI::App* sub : app.get_subcommands({}))
        known = known || (argc > 1 && sub->check_name(argv[1]));
    // Looked at before parsing, so that a mistyped subcommand gets one short message. A word
    // starting with a dash is left to the parser, since --help and --version are valid without a
    // subcommand. Nothing has gone to standard output yet, so finish_stdout is not needed.
    if (argc > 1 && argv[1][0] != '-' && !known) {
        std::fprintf(stderr, "tessivar: '%s' is not a subcommand; choose demo, info, photo, raw-of, render or view (tessivar --help)\n", argv[1]);
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as well, as exceptions whose exit code is 0. app.exit
        // prints the text or the message and returns the code, and each code other than 0 becomes
        // 2. The help goes to standard output, hence finish_stdout.
        int rc = app.exit(e);
        return finish_stdout(rc == 0 ? 0 : 2);
    }
    // Comes before the command runs, because the commands poll interruption() between steps such
    // as the frames of a file.
    tessivar_host::catch_interruptions();
    // The command has returned, and its exceptions have become a status, before standard output is
    // flushed and closed. A report that could not be written in full therefore still changes a 0
    // into a 1.
    return finish_stdout(run_command(demo, render, info, raw_of, photo, viewer, demo_dir, demo_nr, r, info_opt, raw_of_temp,
                                        raw_of_opt, photo_opt, view_opt));
}
