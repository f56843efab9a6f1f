// tessivar._tessivar: the Python binding of the host library. Everything
// here converts between numpy arrays / Python values and the host's types;
// the rendering itself is tessivar_host::Renderer, the same code the tool
// runs. Buffer pointers are taken while the GIL is held, the C++ work then
// runs with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fast_call.h"
#include "tessivar.h"
#include "tessivar_host/annotate.h"
#include "tessivar_host/batch_plan.h"
#include "tessivar_host/byte_source.h"
#include "tessivar_host/export.h"
#include "tessivar_host/flir.h"
#include "tessivar_host/input.h"
#include "tessivar_host/measure.h"
#include "tessivar_host/output.h"
#include "tessivar_host/palette.h"
#include "tessivar_host/parameters.h"
#include "tessivar_host/pipeline.h"
#include "tessivar_host/rawmap.h"
#include "tessivar_host/region_names.h"
#include "tessivar_host/render.h"
#include "tessivar_host/result_text.h"
#include "tessivar_host/settings.h"
#include "tessivar_host/source_tags.h"
#include "tessivar_host/stream.h"
#include "tessivar_host/yuv_rgb.h"
#include "tessivar_host/temperature.h"

namespace py = pybind11;
namespace th = tessivar_host;

namespace {

// Exception classes, created in module init.
PyObject* g_error = nullptr;
PyObject* g_engine_error = nullptr;
PyObject* g_file_error = nullptr;

// Raised as cls(message) with .code, .reason and .path set.
[[noreturn]] void raise(PyObject* cls, const std::string& message, py::object code, const std::string& reason,
                        py::object path) {
    // Needs the GIL, since it calls the class and sets attributes on the new instance. It builds
    // the instance itself, rather than setting a plain message, so that the three attributes are
    // in place before Python code sees the exception.
    py::object exc = py::reinterpret_borrow<py::object>(cls)(message);
    exc.attr("code") = code;
    exc.attr("reason") = reason;
    exc.attr("path") = path;
    // error_already_set picks up the error that is pending in the interpreter when it is
    // constructed, so the instance has to be set first. The throw then carries it through the C++
    // frames to pybind11, which restores it.
    PyErr_SetObject(cls, exc.ptr());
    throw py::error_already_set();
}

// A host Error met while reading `path`, raised in Python as FileError with
// the file's name and the reason (the host's message without "path: ", or
// without "path:" before a line number). The message is the host's when it
// names the file, else the name and the reason.
struct FileFault : th::Error {
    FileFault(const std::string& p, const th::Error& e) : th::Error(e.what()), path(p) {
        const std::string msg = e.what();
        if (msg.rfind(path + ": ", 0) == 0) {
            reason = msg.substr(path.size() + 2);
            text = msg;
        } else if (msg.rfind(path + ":", 0) == 0) {
            reason = msg.substr(path.size() + 1);
            text = msg;
        } else {
            reason = msg;
            text = path + ": " + msg;
        }
    }
    std::string path, reason, text;
};

// ---- array checks ----------------------------------------------------------

std::string text_of(const py::handle& v, const std::string& what);

std::string shape_text(const py::array& a) {
    // Follows Python's way of writing tuples, including the trailing comma of a single entry: one
    // dimension gives "(5,)", two give "(480, 640)" and a zero-dimensional array gives "()".
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) s += (i ? ", " : "") + std::to_string(a.shape(i));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// The same element type as T: compared by kind, size and byte order, since
// an array that went through pickle (multiprocessing, Dask) carries an equal
// but distinct dtype object.
template <typename T>
bool same_dtype(const py::dtype& d) {
    const py::dtype want = py::dtype::of<T>();
    return d.kind() == want.kind() && d.itemsize() == want.itemsize() && py::cast<bool>(d.attr("isnative"));
}

std::string type_name(const py::handle& v) { return py::str(v.get_type().attr("__name__")); }

// A finite number; TypeError naming the setting for anything else.
double number_of(const py::handle& v, const std::string& what) {
    if (py::isinstance<py::bool_>(v) || !(PyFloat_Check(v.ptr()) || PyLong_Check(v.ptr()) || PyIndex_Check(v.ptr()) ||
                                          py::hasattr(v, "__float__")) || py::isinstance<py::array>(v) ||
        py::isinstance<py::str>(v))
        throw py::type_error(what + " must be a number, got " + type_name(v));
    double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(what + " must be a number, got " + type_name(v));
    }
    if (!std::isfinite(d)) throw py::value_error(what + " must be finite, got " + std::string(py::repr(v)));
    return d;
}

// A whole number in lo..hi; a float with a fraction is refused rather than
// truncated.
long long whole_of(const py::handle& v, const std::string& what, long long lo, long long hi) {
    const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
    double d;
    if (!py::isinstance<py::bool_>(v) && PyIndex_Check(v.ptr()) && !PyFloat_Check(v.ptr())) {
        py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
        if (!i) throw py::error_already_set();
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
        if (overflow || n < lo || n > hi)
            throw py::value_error(what + " must be " + range + ", got " + std::string(py::str(v)));
        return n;
    }
    d = number_of(v, what);
    if (d != std::floor(d)) throw py::value_error(what + " must be a whole number " + range + ", got " + std::string(py::repr(v)));
    if (d < double(lo) || d > double(hi)) throw py::value_error(what + " must be " + range + ", got " + std::string(py::repr(v)));
    return (long long)d;
}

// An array shape of up to three sides, kept without an allocation (the
// checks run on every frame).
struct Shape {
    py::ssize_t d[3] = {0, 0, 0};
    size_t n = 0;
    Shape(std::initializer_list<py::ssize_t> sides) {
        for (py::ssize_t v : sides)
            if (n < 3) d[n++] = v;
    }
    size_t size() const { return n; }
    py::ssize_t operator[](size_t i) const { return d[i]; }
};

// Checks dtype, contiguity and shape; returns the array unchanged (no cast).
template <typename T>
py::array checked(const py::handle& obj, const char* what, const Shape& shape, bool writable) {
    if (!py::isinstance<py::array>(obj))
        throw py::type_error(std::string(what) + " must be a numpy array of dtype " +
                             std::string(py::str(py::dtype::of<T>())) + ", got " +
                             std::string(py::str(obj.get_type().attr("__name__"))));
    py::array a = py::reinterpret_borrow<py::array>(obj);
    if (!same_dtype<T>(a.dtype()))
        throw py::type_error(std::string(what) + " must have dtype " + std::string(py::str(py::dtype::of<T>())) +
                             " (native byte order), got " + std::string(py::str(a.dtype())) +
                             "; convert it explicitly, e.g. a.astype(numpy." + std::string(py::str(py::dtype::of<T>())) + ")");
    if (!(a.flags() & py::array::c_style))
        throw py::value_error(std::string(what) + " must be C-contiguous; use numpy.ascontiguousarray(a)");
    if (writable && !a.writeable()) throw py::value_error(std::string(what) + " must be writable");
    bool same = a.ndim() == py::ssize_t(shape.size());
    for (size_t i = 0; same && i < shape.size(); ++i) same = a.shape(i) == shape[i];
    if (!same) {
        std::string want = "(";
        for (size_t i = 0; i < shape.size(); ++i) want += (i ? ", " : "") + std::to_string(shape[i]);
        throw py::value_error(std::string(what) + " must have shape " + want + (shape.size() == 1 ? ",)" : ")") +
                              ", got " + shape_text(a));
    }
    return a;
}

// A 2-D uint16 frame of any size (height, width).
py::array checked_frame(const py::handle& obj, const char* what) {
    // Any height and width are accepted by passing the array's own shape back as the wanted one,
    // which leaves checked() to test the dtype and the layout. The dimension count has to be
    // tested before shape(0) and shape(1) are read.
    if (py::isinstance<py::array>(obj)) {
        py::array a = py::reinterpret_borrow<py::array>(obj);
        if (a.ndim() != 2)
            throw py::value_error(std::string(what) + " must be a 2-D array (height, width), got shape " + shape_text(a));
        return checked<uint16_t>(obj, what, {a.shape(0), a.shape(1)}, false);
    }
    // Reached only when obj is not a numpy array. checked() then throws its type error before it
    // looks at the shape, so {0, 0} is just a filler.
    return checked<uint16_t>(obj, what, {0, 0}, false);
}

template <typename T>
py::array_t<T> new_array(std::vector<py::ssize_t> shape) {
    // The elements are not initialised, so a caller has to write each one before the array reaches
    // Python. The GIL must be held, as this allocates a Python object.
    return py::array_t<T>(shape);
}

// A new array of the shape holding a copy of data (as many elements as the
// shape has).
template <typename T>
py::array_t<T> array_copy(std::vector<py::ssize_t> shape, const T* data) {
    py::array_t<T> a = new_array<T>(std::move(shape));
    // The byte count comes from the shape, not from the source: {480, 640} of uint16_t reads
    // 307200 * 2 = 614400 bytes from data. The caller must make sure that the source holds at
    // least that much.
    std::memcpy(a.mutable_data(), data, size_t(a.size()) * sizeof(T));
    return a;
}

// Packed YUV entries (palette or colour table) as an (n, 3) uint8 RGB array.
py::array_t<uint8_t> rgb_table(const uint32_t* entries, size_t n) {
    auto a = new_array<uint8_t>({py::ssize_t(n), 3});
    uint8_t* o = a.mutable_data();
    // Entry i fills bytes 3i to 3i + 2, which is row i of the array, so a row index in Python
    // equals the table index in the engine.
    for (size_t i = 0; i < n; ++i) {
        th::Rgb c = th::entry_to_rgb(entries[i]);
        o[3 * i] = c.r;
        o[3 * i + 1] = c.g;
        o[3 * i + 2] = c.b;
    }
    return a;
}

// ---- calibration -------------------------------------------------------------

py::dict calibration_dict(const th::Calibration& c) {
    py::dict d;
    d["planck_r1"] = c.planck_r1;
    d["planck_b"] = c.planck_b;
    d["planck_f"] = c.planck_f;
    d["planck_o"] = c.planck_o;
    d["planck_r2"] = c.planck_r2;
    d["emissivity"] = c.emissivity;
    d["distance"] = c.object_distance;
    d["reflected_temp"] = c.reflected_temp;
    d["atmospheric_temp"] = c.atmospheric_temp;
    d["window_temp"] = c.window_temp;
    d["window_transmission"] = c.window_transmission;
    d["humidity"] = c.relative_humidity;
    d["alpha1"] = c.alpha1;
    d["alpha2"] = c.alpha2;
    d["beta1"] = c.beta1;
    d["beta2"] = c.beta2;
    d["atmospheric_x"] = c.trans_x;
    d["camera_model"] = c.camera_model;
    d["lens_model"] = c.lens_model;
    d["field_of_view"] = c.field_of_view;
    if (c.display_raw) d["display_raw"] = py::make_tuple(c.display_raw->first, c.display_raw->second);
    else d["display_raw"] = py::none();
    return d;
}

// Keys a calibration dict (or override keywords) may hold.
struct CalField {
    // Pairs the Python name with a pointer to the member, so one loop can assign any of the
    // numeric fields.
    const char* key;
    double th::Calibration::*field;
};
// Holds only the double fields. camera_model is text and is handled separately in
// apply_calibration.
const CalField kCalFields[] = {
    {"planck_r1", &th::Calibration::planck_r1},   {"planck_b", &th::Calibration::planck_b},
    {"planck_f", &th::Calibration::planck_f},     {"planck_o", &th::Calibration::planck_o},
    {"planck_r2", &th::Calibration::planck_r2},   {"emissivity", &th::Calibration::emissivity},
    {"distance", &th::Calibration::object_distance}, {"reflected_temp", &th::Calibration::reflected_temp},
    {"atmospheric_temp", &th::Calibration::atmospheric_temp}, {"window_temp", &th::Calibration::window_temp},
    {"window_transmission", &th::Calibration::window_transmission},
    {"humidity", &th::Calibration::relative_humidity}, {"alpha1", &th::Calibration::alpha1},
    {"alpha2", &th::Calibration::alpha2},         {"beta1", &th::Calibration::beta1},
    {"beta2", &th::Calibration::beta2},           {"atmospheric_x", &th::Calibration::trans_x},
};

// Applies the entries of d to c; unknown keys and unusable results raise.
void apply_calibration(th::Calibration& c, const py::dict& d) {
    for (auto item : d) {
        std::string key = py::str(item.first);
        if (key == "camera_model" || key == "lens_model") {
            (key == "camera_model" ? c.camera_model : c.lens_model) = text_of(item.second, "calibration " + key);
            continue;
        }
        if (key == "field_of_view") {
            c.field_of_view = number_of(item.second, "calibration field_of_view");
            continue;
        }
        if (key == "display_raw") {
            if (item.second.is_none()) c.display_raw.reset();
            else {
                if (!py::isinstance<py::sequence>(item.second) || py::len(item.second) != 2)
                    throw py::value_error("calibration display_raw must be (LO, HI) raw counts or None");
                py::sequence r = py::reinterpret_borrow<py::sequence>(item.second);
                c.display_raw = std::make_pair(uint16_t(whole_of(r[0], "calibration display_raw", 0, 65535)),
                                               uint16_t(whole_of(r[1], "calibration display_raw", 0, 65535)));
            }
            continue;
        }
        bool found = false;
        for (const CalField& f : kCalFields)
            if (key == f.key) {
                c.*(f.field) = number_of(item.second, "calibration " + key);
                found = true;
            }
        if (!found) throw py::value_error("unknown calibration entry '" + key + "'");
    }
    switch (th::radiometry_fault(th::radiometry_values(c))) {
    case th::RadiometryFault::none: break;
    case th::RadiometryFault::emissivity: throw py::value_error("emissivity must be in (0, 1]");
    case th::RadiometryFault::object_distance: throw py::value_error("distance must be at least 0 m");
    case th::RadiometryFault::relative_humidity: throw py::value_error("humidity must be 0..100 percent");
    case th::RadiometryFault::window_transmission: throw py::value_error("window_transmission must be in (0, 1]");
    case th::RadiometryFault::temperature:
        throw py::value_error("temperatures must lie above absolute zero (-273.15 C)");
    }
    if (!c.usable()) throw py::value_error("the calibration's Planck constants are missing or not physically sensible");
    // The host's range of the atmosphere model, in its words.
    const std::string beyond = th::atmosphere_fault_text(c);
    if (!beyond.empty()) throw py::value_error(beyond);
}

th::Calibration calibration_from(const py::handle& d) {
    if (!py::isinstance<py::dict>(d))
        throw py::type_error("calibration must be a File, a Frame or a dict (as File.calibration), got " + type_name(d));
    th::Calibration c;
    apply_calibration(c, py::reinterpret_borrow<py::dict>(d));
    return c;
}

// ---- files -----------------------------------------------------------------

// An opened file: the reader (frames are read from the file when asked
// for, from any thread), the calibration with the caller's overrides.
// close() drops the reader (and its open file); what was learnt at open
// (size, format, calibration) stays readable.
struct FileState {
    std::string path;
    std::mutex lock;  // guards input and range
    std::shared_ptr<const th::Input> input;
    std::string format, damage;
    uint32_t width = 0, height = 0;
    size_t count = 0;
    std::optional<th::GpsPosition> gps;
    std::optional<th::Calibration> calibration;
    std::optional<th::SourceTags> tags;  // for temperature TIFFs, read at the first one
    std::optional<std::pair<uint16_t, uint16_t>> range;  // over every frame, found once

    // The reader; ValueError once closed. Callable without the GIL.
    std::shared_ptr<const th::Input> reader() {
        std::lock_guard<std::mutex> g(lock);
        if (!input) throw th::SettingError(path + ": the file is closed");
        return input;
    }
    th::RawFrame frame(size_t i) {
        std::shared_ptr<const th::Input> in = reader();
        try {
            return in->frame(i);
        } catch (const th::Error& e) {
            throw FileFault(path, e);
        }
    }
    void close() {
        std::lock_guard<std::mutex> g(lock);
        input.reset();
    }
};

// The format a file's first bytes name, or nullptr for none of the
// readers' (what headerless raw looks like).
const char* recognised_format(const uint8_t* head, size_t n) {
    if (th::is_jpeg(head, n)) return "a JPEG";
    if (th::is_fff(head, n)) return "a camera record or sequence";
    if (th::is_tiff(head, n)) return "a TIFF";
    if (th::is_png(head, n)) return "a PNG";
    if (n >= 2 && head[0] == 'P' && head[1] == '5') return "a PGM";
    return nullptr;
}

// Where a picture or temperature file may be written: the host's output
// checks (folder present and writable, the extension of the format, no new
// file in /dev, not the source file). Problems with the name raise
// ValueError, a folder that cannot take it FileError naming the path.
void check_output(const std::string& path, th::OutputFormat format, const std::string& source) {
    try {
        th::plan_outputs({{"path", path, format, false}}, source, 1);
    } catch (const th::OutputConflict& e) {
        std::string m = e.what();
        if (m.rfind("path ", 0) == 0) m = m.substr(5);
        throw py::value_error(m);
    } catch (const th::Error& e) {
        throw FileFault(path, e);
    }
}

py::array frame_array(th::RawFrame&& f) {
    // Rows come first in numpy, hence height before width. The pixels are copied into memory that
    // numpy owns, so the array does not depend on the frame. Call it with the GIL held.
    return array_copy<uint16_t>({py::ssize_t(f.height), py::ssize_t(f.width)}, f.pixels.data());
}

th::TemperatureUnit unit_of(const std::string& u) {
    if (const auto unit = th::parse_unit(u)) return *unit;
    throw py::value_error("temperature unit must be 'C', 'K' or 'F', got '" + u + "'");
}

// Temperatures of every sample in the unit (NaN where the calibration has
// no answer), by the host's conversion.
py::array temperature_array(const th::Calibration& cal, const uint16_t* px, size_t h, size_t w,
                            th::TemperatureUnit unit) {
    // The array is allocated before the GIL is released, and only its bare pointer is used
    // afterwards. The caller must keep the owner of px alive during the call. The result takes one
    // float per sample, h * w in all.
    auto out = new_array<float>({py::ssize_t(h), py::ssize_t(w)});
    float* o = out.mutable_data();
    {
        py::gil_scoped_release release;
        // The host's conversion works on a RawFrame that owns its pixels, so the samples are
        // copied in. RawFrame takes width before height, the reverse of the numpy shape.
        th::RawFrame f{uint32_t(w), uint32_t(h), std::vector<uint16_t>(px, px + h * w)};
        std::vector<float> t = th::frame_temperatures(f, cal, unit);
        std::memcpy(o, t.data(), t.size() * sizeof(float));
    }
    // The return type is py::array, not array_t, so the move hands the reference over instead of
    // taking a second one.
    return std::move(out);
}

// The same with an emissivity per pixel (float32 or float64, the frame's
// shape, each in (0, 1]): each pixel's temperature with the calibration at
// its own emissivity.
py::array temperature_array(const th::Calibration& cal, const uint16_t* px, size_t h, size_t w,
                            th::TemperatureUnit unit, const py::handle& emissivity) {
    if (emissivity.is_none()) return temperature_array(cal, px, h, w, unit);
    if (!py::isinstance<py::array>(emissivity))
        throw py::type_error("emissivity must be None or a numpy array of float32 or float64 (one value per pixel), "
                             "got " + type_name(emissivity));
    py::array e = py::reinterpret_borrow<py::array>(emissivity);
    const bool f32 = same_dtype<float>(e.dtype());
    if (!f32 && !same_dtype<double>(e.dtype()))
        throw py::type_error("emissivity must have dtype float32 or float64 (native byte order), got " +
                             std::string(py::str(e.dtype())));
    if (f32) checked<float>(e, "emissivity", {py::ssize_t(h), py::ssize_t(w)}, false);
    else checked<double>(e, "emissivity", {py::ssize_t(h), py::ssize_t(w)}, false);
    auto out = new_array<float>({py::ssize_t(h), py::ssize_t(w)});
    float* o = out.mutable_data();
    const void* ev = e.data();
    bool bad = false;
    {
        py::gil_scoped_release release;
        th::Calibration c = cal;
        double last = std::numeric_limits<double>::quiet_NaN();
        for (size_t i = 0; i < h * w; ++i) {
            const double ei = f32 ? double(static_cast<const float*>(ev)[i]) : static_cast<const double*>(ev)[i];
            if (!(ei > 0 && ei <= 1)) {
                bad = true;
                break;
            }
            if (ei != last) c.emissivity = last = ei;
            o[i] = float(th::from_celsius(th::raw_to_celsius(c, double(px[i])), unit));
        }
    }
    if (bad) throw py::value_error("every emissivity must be in (0, 1]");
    return std::move(out);
}

// ---- parameter files, materials and region values ------------------------------

// A path (str or os.PathLike) of a file that exists; FileNotFoundError (or
// the other OSError stat gives, IsADirectoryError for a folder) otherwise, as
// open() raises for its file.
std::string existing_file(const py::handle& p, const char* what) {
    if (!py::isinstance<py::str>(p) && !py::hasattr(p, "__fspath__"))
        throw py::type_error(std::string(what) + " must be a file name (str or os.PathLike), got " + type_name(p));
    py::module_ os = py::module_::import("os");
    const std::string path = py::str(os.attr("fsdecode")(os.attr("fspath")(p)));
    struct stat st;
    const bool found = stat(path.c_str(), &st) == 0;
    if (!found || S_ISDIR(st.st_mode)) {
        if (found) errno = EISDIR;  // IsADirectoryError: a folder reads as an empty file
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    return path;
}

// The built-in materials, with a user file's (NAME,EMISSIVITY lines) on top
// when one is named; a bad file raises FileError with the host's message.
th::MaterialTable materials_of(const py::handle& file) {
    if (file.is_none()) return th::MaterialTable::builtin();
    const std::string path = existing_file(file, "materials");
    try {
        return th::MaterialTable::with_file(path);
    } catch (const th::Error& e) {
        throw FileFault(path, e);
    }
}

// A parameter file (CSV or JSON) read with the materials it may name.
th::ParameterFile parameters_of(const py::handle& file, const th::MaterialTable& materials) {
    const std::string path = existing_file(file, "params");
    try {
        return th::ParameterFile::load(path, materials);
    } catch (const th::Error& e) {
        throw FileFault(path, e);
    }
}

// A region's own emissivity, reflected temperature (C) or material, written
// in the host's region options (material=NAME:emissivity=E:reflected=T) and
// read by it: the same checks and messages as the tool's regions. Nothing
// when none is given.
std::optional<th::RadiometryValues> region_values_of(const py::handle& emissivity, const py::handle& reflected,
                                                     const py::handle& material, const th::MaterialTable& table) {
    std::string text;
    auto add = [&](const char* key, const std::string& value) {
        text += (text.empty() ? "" : ":") + std::string(key) + "=" + value;
    };
    // Whole numbers as written (0, -300), others as the shortest text that
    // reads back as the same double.
    auto number = [](const py::handle& v, const char* what) {
        const double d = number_of(v, what);
        if (PyLong_Check(v.ptr()) && !py::isinstance<py::bool_>(v)) return std::string(py::str(v));
        return std::string(py::repr(py::float_(d)));
    };
    try {
        if (!material.is_none()) {
            const std::string name = text_of(material, "material");
            // A name holds no ':' or '=', so it cannot add options of its own.
            if (name.find_first_of(":=") != std::string::npos) table.emissivity(name);
            add("material", name);
        }
        if (!emissivity.is_none()) add("emissivity", number(emissivity, "emissivity"));
        if (!reflected.is_none()) add("reflected", number(reflected, "reflected_temp"));
        if (text.empty()) return std::nullopt;
        return th::parse_region_parameters(text, table);
    } catch (const th::Error& e) {
        throw py::value_error(e.what());
    }
}

class File {
public:
    // data: the file's bytes (a file-like object read whole), or None to
    // read path from disk.
    // params: a parameter file whose rows matching path set radiometric
    // values over the overrides; materials: a material file for the names
    // it uses (both None for none).
    File(const std::string& path, const py::object& data, const py::object& raw_size, const py::dict& overrides,
         const py::object& params, const py::object& materials)
        : s_(std::make_shared<FileState>()) {
        // The parameter and material files are checked before the file is read.
        const th::MaterialTable table = materials_of(materials);
        std::optional<th::ParameterFile> rows;
        if (!params.is_none()) rows = parameters_of(params, table);
        s_->path = path;
        std::optional<th::RawSize> rs;
        if (!raw_size.is_none()) {
            if (!py::isinstance<py::sequence>(raw_size) || py::isinstance<py::str>(raw_size) || py::len(raw_size) != 2)
                throw py::value_error("raw_size must be (width, height)");
            py::sequence r = py::reinterpret_borrow<py::sequence>(raw_size);
            rs = th::RawSize{uint32_t(whole_of(r[0], "raw_size width", 1, 65535)),
                             uint32_t(whole_of(r[1], "raw_size height", 1, 65535))};
        }
        th::Bytes bytes;
        if (!data.is_none()) {
            std::string_view v = py::cast<std::string_view>(py::bytes(data));
            bytes.assign(v.begin(), v.end());
        }
        std::shared_ptr<const th::Input> in;
        const char* known = nullptr;
        {
            py::gil_scoped_release release;
            try {
                if (rs) {
                    // A file with a header of its own is never taken as raw pixels.
                    uint8_t head[16] = {0};
                    size_t got = 0;
                    if (data.is_none()) {
                        th::FileSource f(path);
                        got = f.read_at(0, head, sizeof head);
                    } else {
                        got = std::min(bytes.size(), sizeof head);
                        std::memcpy(head, bytes.data(), got);
                    }
                    known = recognised_format(head, got);
                }
                if (!known) {
                    th::OpenOptions o;
                    o.raw_size = rs;
                    in = std::make_shared<const th::Input>(data.is_none() ? th::Input::open(path, o)
                                                                          : th::Input::from_memory(std::move(bytes), path, o));
                }
            } catch (const th::Error& e) {
                throw FileFault(path, e);
            }
        }
        if (known)
            throw py::value_error(path + ": is " + std::string(known) + " file; raw_size is only for headerless raw "
                                  "frames (open it without raw_size)");
        s_->input = in;
        s_->format = in->format();
        s_->width = in->width();
        s_->height = in->height();
        s_->count = in->frame_count();
        // The reasons name the file already when the host words them so.
        s_->damage = in->damage();
        if (s_->damage.rfind(path + ": ", 0) == 0) s_->damage = s_->damage.substr(path.size() + 2);
        s_->gps = in->gps();
        s_->calibration = in->calibration();
        if (overrides.size()) {
            if (!s_->calibration)
                throw py::value_error(path + ": radiometric settings need a file with calibration");
            apply_calibration(*s_->calibration, overrides);
        }
        // As the tool has them: the parameter file's rows for this image come
        // before the keywords, which come before the camera's values.
        if (rows && rows->matches(path)) {
            if (!s_->calibration)
                throw py::value_error(path + ": the parameter file's values need a file with calibration");
            s_->calibration = th::with_values(*s_->calibration, rows->for_image(path));
        }
    }

    const std::string& path() const { return s_->path; }
    std::string format() const { return s_->format; }
    uint32_t width() const { return s_->width; }
    uint32_t height() const { return s_->height; }
    size_t len() const { return s_->count; }
    void close() { s_->close(); }
    bool closed() const {
        std::lock_guard<std::mutex> g(s_->lock);
        return !s_->input;
    }

    size_t index(py::ssize_t i) const {
        // Negative indexes count from the end, as in Python. With 10 frames, -1 becomes 9 and -10
        // becomes 0, while -11 becomes -1 and raises IndexError. In a file with no frames any
        // index raises. The signed copy of the length keeps the comparison from turning a negative
        // i into a large unsigned number.
        py::ssize_t n = py::ssize_t(len());
        if (i < 0) i += n;
        if (i < 0 || i >= n) throw py::index_error("frame index out of range (" + std::to_string(n) + " frames)");
        return size_t(i);
    }

    py::array raw(py::ssize_t i) const {
        size_t k = index(i);
        // Declared outside the inner block because the frame is read without the GIL, while the
        // numpy array made from it needs the GIL again.
        th::RawFrame f;
        {
            py::gil_scoped_release release;
            f = s_->frame(k);
        }
        return frame_array(std::move(f));
    }

    py::array temperatures(py::ssize_t i, const std::string& unit, const py::handle& emissivity) const {
        th::TemperatureUnit u = unit_of(unit);
        if (!s_->calibration) throw py::value_error(s_->path + ": the file has no temperature calibration");
        py::array r = raw(i);
        return temperature_array(*s_->calibration, static_cast<const uint16_t*>(r.data()), size_t(r.shape(0)),
                                 size_t(r.shape(1)), u, emissivity);
    }

    // The tool's temperature export of one frame: 32-bit float TIFF or CSV
    // (by the name's extension) with the file's metadata.
    // Returns whether the file written is a TIFF with a GPS position. data:
    // the file's bytes when it was opened from memory (None otherwise).
    bool save_temperatures(py::ssize_t i, const std::string& path, const std::string& unit,
                           const py::object& data) const {
        th::TemperatureUnit u = unit_of(unit);
        size_t k = index(i);
        if (!s_->calibration) throw py::value_error(s_->path + ": the file has no temperature calibration");
        std::string ext = path.substr(path.find_last_of('.') == std::string::npos ? path.size() : path.find_last_of('.'));
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool tiff = ext == ".tif" || ext == ".tiff";
        if (!tiff && ext != ".csv") throw py::value_error(path + ": temperatures are written as .tif/.tiff or .csv");
        std::string bytes;
        if (tiff && !data.is_none()) bytes = py::bytes(data);
        py::gil_scoped_release release;
        check_output(path, tiff ? th::OutputFormat::tiff : th::OutputFormat::csv, s_->path);
        th::RawFrame f = s_->frame(k);
        std::vector<float> t = th::frame_temperatures(f, *s_->calibration, u);
        // As the tool writes them: a sequence's calibration is its first
        // record's, and each frame has its own time.
        const std::optional<th::CaptureTime> when = len() > 1 ? s_->reader()->frame_time(k) : std::nullopt;
        const th::Metadata meta = th::temperature_metadata(s_->path, k, len(), *s_->calibration, when, s_->gps);
        try {
            if (!tiff) {
                th::write_temperature_csv(path, t, f.width, f.height, u, meta);
                return false;
            }
            th::SourceTags file_tags;
            {
                std::lock_guard<std::mutex> g(s_->lock);
                if (!s_->tags)
                    s_->tags = th::SourceTags::for_source(
                        s_->path, bytes.empty() ? nullptr : reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                        s_->gps, s_->calibration->camera_model);
                file_tags = *s_->tags;
            }
            const th::SourceTags tags = file_tags.for_frame(len() > 1 ? when : s_->calibration->time, len() > 1);
            th::write_temperature_tiff(path, t, f.width, f.height, u, meta, &tags);
            return tags.has_gps();
        } catch (const th::Error& e) {
            throw FileFault(path, e);
        }
    }

    // (milliseconds since 1970 UTC, the camera's UTC offset in minutes) of
    // frame i, read from its camera record; None when it has no time.
    py::object frame_time(py::ssize_t i) const {
        const size_t k = index(i);
        std::optional<th::CaptureTime> t;
        {
            py::gil_scoped_release release;
            std::shared_ptr<const th::Input> in = s_->reader();
            try {
                t = in->frame_time(k);
            } catch (const th::Error& e) {
                throw FileFault(s_->path, e);
            }
        }
        if (!t) return py::none();
        return py::make_tuple(t->unix_ms, t->utc_offset_minutes);
    }

    // The visible photo of frame i's camera record as (format, width,
    // height, little_endian, bytes), or None; FileError for a damaged entry.
    py::object photo(py::ssize_t i) const {
        const size_t k = index(i);
        std::optional<th::Photo> p;
        {
            py::gil_scoped_release release;
            std::shared_ptr<const th::Input> in = s_->reader();
            try {
                p = in->photo(k);
            } catch (const th::Error& e) {
                throw FileFault(s_->path, e);
            }
        }
        if (!p) return py::none();
        const char* format = p->format == th::PhotoFormat::jpeg ? "jpeg" : p->format == th::PhotoFormat::png ? "png" : "raw";
        return py::make_tuple(format, p->width, p->height, p->little_endian,
                              py::bytes(reinterpret_cast<const char*>(p->bytes.data()), p->bytes.size()));
    }

    // The first camera record's GPS position as a dict, or None.
    py::object gps() const {
        const std::optional<th::GpsPosition>& g = s_->gps;
        if (!g) return py::none();
        py::dict d;
        d["latitude"] = g->latitude;
        d["longitude"] = g->longitude;
        d["altitude_m"] = std::isfinite(g->altitude) ? py::object(py::float_(g->altitude)) : py::object(py::none());
        d["map_datum"] = g->map_datum.empty() ? py::object(py::none()) : py::object(py::str(g->map_datum));
        return std::move(d);
    }

    py::object calibration() const {
        // Returns a new dict on each call, with any overrides already applied. Changing the dict
        // does not affect the conversions of this object.
        if (!s_->calibration) return py::none();
        return calibration_dict(*s_->calibration);
    }

    std::string damage() const { return s_->damage; }

    std::pair<uint16_t, uint16_t> raw_range() const {
        {
            // The lock covers only the lookup and the store, not the scan between them. Two
            // threads that arrive before a result exists may both read the whole file, and the
            // later one stores its own result over the first.
            std::lock_guard<std::mutex> g(s_->lock);
            if (s_->range) return *s_->range;
        }
        // Starts with the ends reversed so that the first frame replaces both. Frames spanning
        // 7000..9000 and 6500..8800 give lo = 6500 and hi = 9000.
        uint16_t lo = 65535, hi = 0;
        {
            // The release is declared before the lock guard below, so on leaving the block the
            // mutex is freed before the GIL is taken back. In the other order this thread could
            // wait for the GIL while holding the mutex that another thread, holding the GIL, is
            // waiting for.
            py::gil_scoped_release release;
            for (size_t i = 0; i < len(); ++i) {
                th::RawFrame f = s_->frame(i);
                uint16_t a, b;
                th::frame_range(f.pixels, &a, &b);
                lo = std::min(lo, a);
                hi = std::max(hi, b);
            }
            std::lock_guard<std::mutex> g(s_->lock);
            s_->range = std::make_pair(lo, hi);
        }
        return {lo, hi};
    }

    std::shared_ptr<FileState> state() const { return s_; }

private:
    std::shared_ptr<FileState> s_;
};

// ---- settings ----------------------------------------------------------------
//
// Keyword arguments are the host's settings table (th::setting_specs) under
// their Python names, checked and applied by the host, plus what only
// Python has: alarms as tuples and alarm colours as arrays (written in the
// host's alarm grammar, or converted as palettes), unit= for the numbers of
// span and alarms, palettes as arrays, and size=.

std::string text_of(const py::handle& v, const std::string& what) {
    if (!py::isinstance<py::str>(v)) throw py::type_error(what + " must be a string, got " + type_name(v));
    return py::cast<std::string>(v);
}

// A number as text that the host's parser reads back as exactly this double.
std::string exact_text(double d) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
}

// The host's words for a refused setting, as ValueError. Without the GIL:
// a setting may read a palette file or convert a built-in palette on its
// first use in the process (about 10 ms), which other threads need not wait for.
void apply(th::StreamSettings& st, const std::string& name, const std::string& value) {
    try {
        py::gil_scoped_release release;
        th::apply_setting(st, name, value);
    } catch (const th::SettingError& e) {
        throw py::value_error(e.what());
    }
}

// A built-in palette (converted on its first use, see apply), without the GIL.
th::Palette named_palette(const std::string& name) {
    py::gil_scoped_release release;
    return th::palette_by_name(name);
}

// Default settings, which start from a built-in palette.
th::StreamSettings default_settings() {
    py::gil_scoped_release release;
    return th::StreamSettings{};
}

th::Palette palette_of(const py::handle& p, const char* what) {
    if (py::isinstance<py::str>(p)) return named_palette(py::cast<std::string>(p));
    py::array a = checked<uint8_t>(p, what, {256, 3}, false);
    const uint8_t* c = static_cast<const uint8_t*>(a.data());
    // Converting colours to engine entries is a search (about 10 ms a
    // palette): the palettes a process uses are converted once, by content.
    static std::mutex lock;
    static std::map<std::string, th::Palette> made;
    std::string key(reinterpret_cast<const char*>(c), 768);
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = made.find(key);
        if (it != made.end()) return it->second;
    }
    std::vector<th::Rgb> colours(256);
    for (size_t i = 0; i < 256; ++i) colours[i] = th::Rgb{c[3 * i], c[3 * i + 1], c[3 * i + 2]};
    th::Palette made_now;
    {
        py::gil_scoped_release release;
        made_now = th::palette_from_rgb(colours);
    }
    std::lock_guard<std::mutex> g(lock);
    if (made.size() >= 64) made.erase(made.begin());  // a bound for processes that make many
    return made.emplace(key, made_now).first->second;
}

// A level in the alarm grammar: raw counts, or degrees with a C, K or F suffix.
// A number in the host's level grammar: a raw count, or a temperature with
// its unit's suffix.
std::string level_text(const py::handle& v, const char* unit, const char* what) {
    return exact_text(number_of(v, what)) + (unit ? unit : "");
}

// One alarm: ("above", T), ("below", T), ("between", LO, HI) or "dew",
// written in the host's alarm grammar and parsed by it.
th::AlarmSpec alarm_of(const py::handle& item, const char* unit) {
    py::tuple t;
    if (py::isinstance<py::str>(item)) t = py::make_tuple(item);
    else if (py::isinstance<py::tuple>(item) || py::isinstance<py::list>(item)) t = py::tuple(py::reinterpret_borrow<py::object>(item));
    else throw py::type_error("an alarm is ('above', T), ('below', T), ('between', LO, HI) or 'dew', got " + type_name(item));
    if (t.size() == 0) throw py::value_error("an alarm needs a kind: above, below, between or dew");
    std::string text = text_of(t[0], "an alarm's kind");
    for (size_t i = 1; i < t.size(); ++i) text += ":" + level_text(t[i], unit, "alarm threshold");
    try {
        return th::parse_alarm(text);
    } catch (const th::SettingError& e) {
        throw py::value_error("alarm " + std::string(py::repr(item)) + ": " + e.what());
    }
}

// What Python adds to the table: size=(width, height), and what the
// tool's picture shows beside the settings: legend='plain' or 'report' (in
// legend_unit), spots=[(x, y)], boxes=[(x, y, w, h)], ellipses, polygons,
// profiles and markers=True (the hot and cold spots).
struct Extras {
    std::optional<std::pair<long long, long long>> size;
    bool scale = false;  // scale= given
    bool report = false, markers = false;
    th::TemperatureUnit legend_unit = th::TemperatureUnit::celsius;
    std::vector<th::Region> spots, boxes, ellipses;
    std::vector<std::vector<th::Point>> polygons;
    std::vector<std::array<uint32_t, 4>> profiles;
    // Each region's own options as the host reads the tool's KEY=VALUE
    // list: emissivity, reflected temperature or material, label and, for a
    // spot, average. A profile takes a label only.
    std::vector<th::RegionOptions> spot_options, box_options, ellipse_options, polygon_options, profile_options;
    // labels=True names every region (Sp1, Bx1, ...) as --labels does;
    // regions given a label are labelled either way.
    bool labels = false;
};

// A region's dict of its own options, {"emissivity": E, "reflected_temp": T,
// "material": NAME, "label": NAME, "average": N}, written in the host's
// region options (material=NAME:emissivity=E:reflected=T:label=NAME:average=N)
// and read by it: the same checks and messages as the tool's regions.
th::RegionOptions region_options_of(const py::dict& own, const std::string& what, const th::MaterialTable& table,
                                    bool allow_average) {
    static const char* const keys[] = {"material", "emissivity", "reflected_temp", "label", "average"};
    for (auto kv : own) {
        const std::string key = py::str(kv.first);
        if (std::find_if(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; }) == std::end(keys))
            throw py::value_error("unknown region value '" + key + "' in " + what +
                                  " (a region takes emissivity, reflected_temp, material, label" +
                                  (allow_average ? ", average)" : ")"));
    }
    auto get = [&](const char* k) { return own.contains(k) ? py::object(own[k]) : py::object(py::none()); };
    std::string text;
    auto add = [&](const char* key, const std::string& value) {
        text += (text.empty() ? "" : ":") + std::string(key) + "=" + value;
    };
    auto number = [](const py::handle& v, const char* name) {
        const double d = number_of(v, name);
        if (PyLong_Check(v.ptr()) && !py::isinstance<py::bool_>(v)) return std::string(py::str(v));
        return std::string(py::repr(py::float_(d)));
    };
    try {
        const py::object material = get("material"), label = get("label"), average = get("average");
        if (!material.is_none()) {
            const std::string name = text_of(material, "material");
            // A name holds no ':' or '=', so it cannot add options of its own.
            if (name.find_first_of(":=") != std::string::npos) table.emissivity(name);
            add("material", name);
        }
        if (!get("emissivity").is_none()) add("emissivity", number(get("emissivity"), "emissivity"));
        if (!get("reflected_temp").is_none()) add("reflected", number(get("reflected_temp"), "reflected_temp"));
        if (!label.is_none()) {
            const std::string name = text_of(label, "label");
            // Checked here only so that a ':' cannot add options of its own.
            if (!th::valid_label(name))
                throw py::value_error(what + ": label '" + name +
                                      "' must be 1..24 letters, digits, '_' or '-', not starting with '-'");
            add("label", name);
        }
        if (!average.is_none()) {
            if (!PyLong_Check(average.ptr()) || py::isinstance<py::bool_>(average))
                throw py::type_error(what + ": average must be a whole number, got " + type_name(average));
            add("average", std::string(py::str(average)));
        }
        if (text.empty()) return th::RegionOptions{};
        return th::parse_region_options(text, table, allow_average);
    } catch (const th::Error& e) {
        throw py::value_error(e.what());
    }
}

// Whether a region's options set radiometric values (which need a calibration).
bool has_values(const th::RegionOptions& o) { return o.values.emissivity || o.values.reflected_temp; }

// An entry's trailing dict of its own options, when it has one.
bool ends_with_dict(const py::handle& item) {
    if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) || py::len(item) == 0) return false;
    py::sequence s = py::reinterpret_borrow<py::sequence>(item);
    return py::isinstance<py::dict>(py::object(s[py::len(s) - 1]));
}

// Polygons, [[(x, y), ...], ...] with 3 or more corners each in frame
// coordinates, each perhaps ending with a dict of its own options.
std::vector<std::vector<th::Point>> polygons_of(const py::handle& v, const th::MaterialTable& table,
                                                std::vector<th::RegionOptions>* options) {
    std::vector<std::vector<th::Point>> out;
    if (!py::isinstance<py::sequence>(v) || py::isinstance<py::str>(v))
        throw py::type_error("polygons must be a list of corner lists [(x, y), ...]");
    for (py::handle poly : v) {
        const bool own = ends_with_dict(poly);
        const size_t corners = own ? py::len(poly) - 1 : (py::isinstance<py::sequence>(poly) && !py::isinstance<py::str>(poly) ? py::len(poly) : 0);
        if (corners < 3)
            throw py::value_error("each polygon is a list of 3 or more (x, y) corners, perhaps ending with a dict of its "
                                  "own options, got " + std::string(py::repr(poly)));
        py::sequence seq = py::reinterpret_borrow<py::sequence>(poly);
        options->push_back(own ? region_options_of(py::reinterpret_borrow<py::dict>(py::object(seq[corners])),
                                                   "polygons", table, false)
                               : th::RegionOptions{});
        out.emplace_back();
        for (size_t i = 0; i < corners; ++i) {
            py::object c = seq[i];
            if (!py::isinstance<py::sequence>(c) || py::isinstance<py::str>(c) || py::len(c) != 2)
                throw py::value_error("a polygon corner is (x, y), got " + std::string(py::repr(c)));
            py::sequence xy = py::reinterpret_borrow<py::sequence>(c);
            out.back().push_back(th::Point{double(whole_of(xy[0], "polygon x", 0, th::kMaxSide)),
                                           double(whole_of(xy[1], "polygon y", 0, th::kMaxSide))});
        }
    }
    return out;
}

// Profiles, [(x0, y0, x1, y1), ...] between pixel centres, each perhaps
// followed by a dict with its label (a profile takes no radiometric values,
// as the tool's --profile).
std::vector<std::array<uint32_t, 4>> profiles_of(const py::handle& v, const th::MaterialTable& table,
                                                 std::vector<th::RegionOptions>* options) {
    std::vector<std::array<uint32_t, 4>> out;
    if (!py::isinstance<py::sequence>(v) || py::isinstance<py::str>(v))
        throw py::type_error("profiles must be a list of (x0, y0, x1, y1)");
    for (py::handle p : v) {
        const bool own = ends_with_dict(p);
        if (!py::isinstance<py::sequence>(p) || py::isinstance<py::str>(p) || py::len(p) != (own ? 5u : 4u))
            throw py::value_error("each profile is (x0, y0, x1, y1), or that and a dict with its label, got " +
                                  std::string(py::repr(p)));
        py::sequence e = py::reinterpret_borrow<py::sequence>(p);
        options->push_back(own ? region_options_of(py::reinterpret_borrow<py::dict>(py::object(e[4])), "profiles",
                                                   table, false)
                               : th::RegionOptions{});
        if (has_values(options->back()))
            throw py::value_error("profiles: a profile takes only a label, got " + std::string(py::repr(p)));
        out.push_back({uint32_t(whole_of(e[0], "profile x0", 0, th::kMaxSide)),
                       uint32_t(whole_of(e[1], "profile y0", 0, th::kMaxSide)),
                       uint32_t(whole_of(e[2], "profile x1", 0, th::kMaxSide)),
                       uint32_t(whole_of(e[3], "profile y1", 0, th::kMaxSide))});
    }
    return out;
}

// The marks picture() draws, in the tool's order: boxes, ellipses,
// polygons, lines, spots; a region's label where given, or its kind's
// default name on every region with labels=True. spot_areas: each spot's
// measured square (its pixel without averaging).
std::vector<th::Mark> marks_of(const Extras& ex, const std::vector<th::Region>& spot_areas) {
    std::vector<th::Mark> marks;
    auto add = [&](th::MarkKind kind, size_t i, const th::RegionOptions& o) -> th::Mark& {
        marks.emplace_back();
        marks.back().kind = kind;
        if (!o.label.empty()) marks.back().label = o.label;
        else if (ex.labels) marks.back().label = th::default_label(kind, i);
        return marks.back();
    };
    for (size_t i = 0; i < ex.boxes.size(); ++i) add(th::MarkKind::box, i, ex.box_options[i]).area = ex.boxes[i];
    for (size_t i = 0; i < ex.ellipses.size(); ++i)
        add(th::MarkKind::ellipse, i, ex.ellipse_options[i]).area = ex.ellipses[i];
    for (size_t i = 0; i < ex.polygons.size(); ++i)
        add(th::MarkKind::polygon, i, ex.polygon_options[i]).corners = ex.polygons[i];
    for (size_t i = 0; i < ex.profiles.size(); ++i) {
        th::Mark& m = add(th::MarkKind::line, i, ex.profile_options[i]);
        m.x = ex.profiles[i][0], m.y = ex.profiles[i][1], m.x1 = ex.profiles[i][2], m.y1 = ex.profiles[i][3];
    }
    for (size_t i = 0; i < ex.spots.size(); ++i) {
        th::Mark& m = add(th::MarkKind::spot, i, ex.spot_options[i]);
        m.x = ex.spots[i].x, m.y = ex.spots[i].y;
        m.area = spot_areas[i];
    }
    return marks;
}

th::TemperatureUnit unit_of(const std::string& u);

// A list of regions of n whole numbers each, spots (x, y), boxes and
// ellipses (x, y, w, h), each perhaps followed by a dict of its own options
// (emissivity, reflected_temp, material, label; average for a spot), read
// into options.
std::vector<th::Region> regions_of(const py::handle& v, const char* what, size_t n, const th::MaterialTable& table,
                                   bool allow_average, std::vector<th::RegionOptions>* options) {
    std::vector<th::Region> out;
    const std::string shape = n == 2 ? "(x, y)" : "(x, y, width, height)";
    if (!py::isinstance<py::sequence>(v) || py::isinstance<py::str>(v))
        throw py::type_error(std::string(what) + " must be a list of " + shape);
    for (py::handle item : v) {
        const size_t len = py::isinstance<py::sequence>(item) && !py::isinstance<py::str>(item) ? py::len(item) : 0;
        if (len != n && !(len == n + 1 && ends_with_dict(item)))
            throw py::value_error(std::string("each of ") + what + " is " + shape + ", or that and a dict of its own " +
                                  "emissivity, reflected_temp, material, label" + (allow_average ? ", average" : "") +
                                  ", got " + std::string(py::repr(item)));
        py::sequence c = py::reinterpret_borrow<py::sequence>(item);
        options->push_back(len == n + 1
                               ? region_options_of(py::reinterpret_borrow<py::dict>(py::object(c[n])), what, table,
                                                   allow_average)
                               : th::RegionOptions{});
        th::Region r;
        r.x = uint32_t(whole_of(c[0], std::string(what) + " x", 0, th::kMaxSide));
        r.y = uint32_t(whole_of(c[1], std::string(what) + " y", 0, th::kMaxSide));
        if (n == 4) {
            r.width = uint32_t(whole_of(c[2], std::string(what) + " width", 1, th::kMaxSide));
            r.height = uint32_t(whole_of(c[3], std::string(what) + " height", 1, th::kMaxSide));
        }
        out.push_back(r);
    }
    return out;
}

// Names of the table that Python spells otherwise.
const char* python_spelling(const std::string& k) {
    if (k == "alarm") return "alarms";
    if (k == "alarm_palette") return "alarm_colors";
    return nullptr;
}

th::StreamSettings settings_of(const py::kwargs& kw, Extras* ex) {
    th::StreamSettings st = default_settings();
    *ex = Extras{};
    // The material names the regions may use: built in, and a user file's.
    const th::MaterialTable table =
        materials_of(kw.contains("materials") ? py::object(kw["materials"]) : py::object(py::none()));
    // unit=: of the span's and alarms' numbers and, unless legend_unit says
    // otherwise, of the legends.
    std::optional<th::TemperatureUnit> unit;
    if (kw.contains("unit") && !kw["unit"].is_none()) {
        std::string u = text_of(kw["unit"], "unit");
        if (u != "raw") {
            unit = th::parse_unit(u);
            if (!unit) throw py::value_error("unit must be 'raw' (the file's counts), 'C', 'K' or 'F', got '" + u + "'");
            ex->legend_unit = *unit;
        }
    }
    const char* unit_suffix = unit ? th::unit_symbol(*unit) : nullptr;
    for (auto item : kw) {
        const std::string k = py::str(item.first);
        py::handle v = item.second;
        if (k == "unit" || k == "materials" || v.is_none()) continue;  // None: the default
        if (k == "palette" && !py::isinstance<py::str>(v)) {
            st.render.palette = palette_of(v, "palette");
        } else if (k == "alarms") {
            if (py::isinstance<py::str>(v)) st.render.alarms.push_back(alarm_of(v, unit_suffix));
            else
                for (py::handle a : v) st.render.alarms.push_back(alarm_of(a, unit_suffix));
            if (st.render.alarms.size() > CE_MAX_REGIONS) throw py::value_error("too many alarms (at most 128)");
        } else if (k == "alarm_colors") {
            for (py::handle c : v) {
                if (py::isinstance<py::str>(c)) apply(st, "alarm-palette", py::cast<std::string>(c));
                else st.render.alarm_palettes.push_back(palette_of(c, "alarm colour palette"));
            }
        } else if (k == "span" && py::isinstance<py::str>(v)) {
            const std::string t = py::cast<std::string>(v);
            if (t != "all" && t != "survey" && t != "camera" && t != "frame" && t != "growing")
                throw py::value_error("span must be (LO, HI), 'all', 'survey', 'camera', 'growing' or 'frame', got '" + t +
                                      "'");
            apply(st, "span", t);
        } else if (k == "span") {
            if (!py::isinstance<py::sequence>(v) || py::len(v) != 2)
                throw py::value_error("span must be (LO, HI), 'all', 'camera', 'growing' or 'frame'");
            py::sequence sp = py::reinterpret_borrow<py::sequence>(v);
            apply(st, "span", level_text(sp[0], unit_suffix, "span") + ":" + level_text(sp[1], unit_suffix, "span"));
        } else if (k == "legend") {
            const std::string t = text_of(v, "legend");
            if (t != "plain" && t != "report") throw py::value_error("legend must be 'plain' or 'report', got '" + t + "'");
            ex->report = t == "report";
        } else if (k == "legend_unit") {
            ex->legend_unit = unit_of(text_of(v, "legend_unit"));
        } else if (k == "spots") {
            ex->spots = regions_of(v, "spots", 2, table, true, &ex->spot_options);
        } else if (k == "boxes") {
            ex->boxes = regions_of(v, "boxes", 4, table, false, &ex->box_options);
        } else if (k == "ellipses") {
            ex->ellipses = regions_of(v, "ellipses", 4, table, false, &ex->ellipse_options);
        } else if (k == "polygons") {
            ex->polygons = polygons_of(v, table, &ex->polygon_options);
        } else if (k == "profiles") {
            ex->profiles = profiles_of(v, table, &ex->profile_options);
        } else if (k == "labels") {
            if (!py::isinstance<py::bool_>(v)) throw py::type_error("labels must be True or False, got " + type_name(v));
            ex->labels = py::cast<bool>(v);
        } else if (k == "markers") {
            if (!py::isinstance<py::bool_>(v)) throw py::type_error("markers must be True or False, got " + type_name(v));
            ex->markers = py::cast<bool>(v);
        } else if (k == "size") {
            if (!py::isinstance<py::sequence>(v) || py::isinstance<py::str>(v) || py::len(v) != 2)
                throw py::value_error("size must be (width, height)");
            py::sequence sz = py::reinterpret_borrow<py::sequence>(v);
            ex->size = std::make_pair(whole_of(sz[0], "size width", 1, 65535 * 16),
                                      whole_of(sz[1], "size height", 1, 65535 * 16));
        } else {
            const th::SettingSpec* entry = th::find_setting(k);
            if (const char* other = python_spelling(k))
                throw py::type_error("unknown rendering option '" + k + "'; use " + other + "=");
            if (!entry || k.find('-') != std::string::npos) throw py::type_error("unknown rendering option '" + k + "'");
            if (k == "scale") ex->scale = true;
            switch (entry->kind) {
            case th::SettingKind::number:
            case th::SettingKind::integer: {
                const double d = number_of(v, k);
                if (entry->kind == th::SettingKind::integer && d != std::floor(d))
                    throw py::value_error(k + " must be a whole number, got " + std::string(py::repr(v)));
                try {
                    th::check_setting(*entry, d);
                } catch (const th::SettingError& e) {
                    throw py::value_error(std::string(e.what()) + ", got " + std::string(py::repr(v)));
                }
                apply(st, entry->name, exact_text(d));
                break;
            }
            case th::SettingKind::flag:
                if (!py::isinstance<py::bool_>(v)) throw py::type_error(k + " must be True or False, got " + type_name(v));
                apply(st, entry->name, py::cast<bool>(v) ? "on" : "off");
                break;
            case th::SettingKind::choice: {
                const std::string t = text_of(v, k);
                const std::vector<std::string> choices = th::setting_choices(*entry);
                if (std::find(choices.begin(), choices.end(), t) == choices.end())
                    throw py::value_error(k + " '" + t + "': " + entry->error);
                apply(st, entry->name, t);
                break;
            }
            case th::SettingKind::text: {  // palette_file
                const std::string path = py::str(py::module_::import("os").attr("fspath")(v));
                try {
                    th::apply_setting(st, entry->name, path);
                } catch (const th::SettingError& e) {
                    throw py::value_error(e.what());
                } catch (const th::Error& e) {
                    throw FileFault(path, e);
                }
                break;
            }
            case th::SettingKind::list: throw py::type_error("unknown rendering option '" + k + "'");
            }
        }
    }
    // The regions' names by the host's rule (as the tool's): no name twice,
    // none 'atm', no default name given to another region.
    std::vector<th::RegionLabel> labels;
    const std::pair<th::MarkKind, const std::vector<th::RegionOptions>*> lists[] = {
        {th::MarkKind::spot, &ex->spot_options},       {th::MarkKind::box, &ex->box_options},
        {th::MarkKind::ellipse, &ex->ellipse_options}, {th::MarkKind::polygon, &ex->polygon_options},
        {th::MarkKind::line, &ex->profile_options}};
    for (const auto& [kind, options] : lists)
        for (const th::RegionOptions& o : *options) labels.push_back(th::RegionLabel{kind, o.label});
    try {
        th::region_names(labels);
    } catch (const th::Error& e) {
        throw py::value_error(e.what());
    }
    return st;
}

// ---- rendering -----------------------------------------------------------------

// Buffers of renderings gone, handed back to their engine for the frames to
// come: a loop that keeps one rendering at a time costs no copy of the
// stream's results and no new buffers. At most two are kept.
struct Spares {
    struct Planes {
        th::FrameResult result;
        std::vector<uint8_t> gray_lut;
    };
    Spares() { free.reserve(2); }
    void give(th::FrameResult&& r, std::vector<uint8_t>&& lut) {
        std::lock_guard<std::mutex> g(lock);
        if (free.size() < 2) free.push_back(Planes{std::move(r), std::move(lut)});
    }
    bool take(Planes* p) {
        std::lock_guard<std::mutex> g(lock);
        if (free.empty()) return false;
        *p = std::move(free.back());
        free.pop_back();
        return true;
    }
    std::mutex lock;
    std::vector<Planes> free;
};

// One rendered frame: the engine's outputs, kept in C++ and shown as arrays.
// It owns its buffers (a rendering outlives the frames after it); they go
// back to the engine's spares when it goes.
struct Rendering {
    Rendering() = default;
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;
    ~Rendering() {
        if (home) home->give(std::move(result), std::move(gray_lut));
    }
    std::shared_ptr<Spares> home;
    th::FrameResult result;
    std::vector<uint8_t> gray_lut;
    th::BarLabels labels;
    std::string note;  // the plain legend's pixels without a temperature, "" for none
    uint32_t width = 0, height = 0, scale = 1;
    // What picture() draws as the tool does: marks, and the report legend.
    std::vector<th::Region> spots, boxes;
    std::vector<th::Mark> marks;  // every region, in the tool's order
    bool region_labels = false;  // labels=True
    // Their measurements, each with its own values over the calibration's.
    std::vector<th::Measurement> spot_measurements, box_measurements, ellipse_measurements, polygon_measurements;
    std::optional<th::Measurement> hot_cold;
    bool report = false;
    std::vector<th::LegendTick> ticks;
    std::vector<std::string> footer;
    th::Nv16View view() const { return th::nv16_view(result.yuv.data(), width, height); }
};

// A measurement as the fields of tessivar.Measurement (an empty profile).
py::dict measurement_dict(const th::Measurement& mm) {
    auto opt = [](const std::optional<double>& v) -> py::object {
        if (!v) return py::none();
        return py::float_(*v);
    };
    py::dict d;
    d["region"] = py::make_tuple(mm.region.x, mm.region.y, mm.region.width, mm.region.height);
    d["count"] = mm.count;
    d["min"] = mm.min;
    d["max"] = mm.max;
    d["mean"] = mm.mean;
    d["std"] = mm.stddev;
    d["min_at"] = py::make_tuple(mm.min_x, mm.min_y);
    d["max_at"] = py::make_tuple(mm.max_x, mm.max_y);
    d["min_celsius"] = opt(mm.min_celsius);
    d["max_celsius"] = opt(mm.max_celsius);
    d["mean_celsius"] = opt(mm.mean_celsius);
    d["std_celsius"] = opt(mm.stddev_celsius);
    d["profile"] = py::list();
    d["undefined"] = mm.min_celsius ? mm.undefined : 0;  // pixels without a temperature
    return d;
}

th::PixelFormat order_of(const std::string& order) {
    if (order == "rgb") return th::PixelFormat::rgb;
    if (order == "bgr") return th::PixelFormat::bgr;
    throw py::value_error("order must be 'rgb' or 'bgr', got '" + order + "'");
}

// The picture converted by the host straight into the array.
py::array rgb_of(const Rendering& r, const std::string& order, py::object out) {
    const th::PixelFormat f = order_of(order);
    const Shape shape{py::ssize_t(r.height), py::ssize_t(r.width), 3};
    py::array a = out.is_none() ? fast_call::new_bytes(shape[0], shape[1], 3) : checked<uint8_t>(out, "out", shape, true);
    uint8_t* p = static_cast<uint8_t*>(a.mutable_data());
    {
        py::gil_scoped_release release;
        th::nv16_to_rgb(r.view(), p, size_t(r.width) * 3, f);
    }
    return a;
}

py::array nv16_of(const Rendering& r, py::object out) {
    const Shape shape{py::ssize_t(2 * r.height), py::ssize_t(r.width)};
    py::array a = out.is_none() ? fast_call::new_bytes(shape[0], shape[1]) : checked<uint8_t>(out, "nv16_out", shape, true);
    std::memcpy(a.mutable_data(), r.result.yuv.data(), r.result.yuv.size());
    return a;
}

// The picture as the tool writes it: marks drawn, then the report legend
// (the bar beside it unless bar is false, the lines below) or the bar.
std::vector<uint8_t> picture_of(const Rendering& r, bool bar, uint32_t* W, uint32_t* H) {
    std::vector<uint8_t> rgb(size_t(r.width) * r.height * 3);
    th::nv16_to_rgb(r.view(), rgb.data(), size_t(r.width) * 3, th::PixelFormat::rgb);
    *W = r.width;
    *H = r.height;
    if (!r.marks.empty() || r.hot_cold)
        th::draw_annotations(rgb, r.width, r.height, r.scale, r.marks, r.hot_cold ? &*r.hot_cold : nullptr, r.region_labels);
    if (r.report)
        rgb = th::compose_report(rgb, r.width, r.height, bar ? r.result.bar : std::vector<uint8_t>(),
                                 bar ? r.result.bar_rows : 0, r.ticks, r.footer, W, H);
    else if (bar) {
        rgb = th::compose_with_bar(rgb, r.width, r.height, r.result.bar, r.result.bar_rows, r.labels, W);
        if (!r.note.empty()) th::draw_note(rgb.data(), size_t(*W) * 3, th::PixelFormat::rgb, *W, r.height, r.note);
    }
    return rgb;
}

// A host stream: frames pushed from arrays (Engine(width, height, ...)), or
// a file's frames (File.engine, File.render), rendered with the host's span
// and range policies. Used from one thread at a time (the lock).
class Engine {
public:
    // check_now: settings are checked before the first frame (a one-shot
    // render that pushes its frame at once checks them there).
    Engine(const py::handle& width, const py::handle& height, const py::handle& raw_range,
           const py::handle& calibration, const py::handle& file, bool check_now, const py::kwargs& kw)
        : settings_(settings_of(kw, &extras_)) {
        th::StreamSource src;
        std::shared_ptr<FileState> fs;
        if (!file.is_none()) {
            fs = py::cast<File&>(file).state();
            src = th::StreamSource::of(fs->reader());
            src.calibration = fs->calibration;  // with the overrides given to open
        } else {
            src = th::StreamSource::pushed("frame", uint32_t(whole_of(width, "width", 0, th::kMaxSide)),
                                           uint32_t(whole_of(height, "height", 0, th::kMaxSide)));
        }
        // The engine pairs pixels for chroma: an odd width loses its last column.
        if ((src.width & ~1u) < CE_MIN_DIMENSION || src.height < CE_MIN_DIMENSION)
            throw py::value_error("frame " + std::to_string(src.width) + "x" + std::to_string(src.height) +
                                  " is below the 32x32 minimum the engine processes");
        if (!calibration.is_none()) src.calibration = calibration_from(calibration);
        if (extras_.size) {
            if (extras_.scale) throw py::value_error("scale and size exclude each other");
            try {
                settings_.render.scale = th::scale_for_size(src.width, src.height, uint64_t(extras_.size->first),
                                                            uint64_t(extras_.size->second));
            } catch (const th::SettingError& e) {
                throw py::value_error("size " + std::string(e.what()));
            }
        }
        if (settings_.span == th::SpanPolicy::camera && (!src.calibration || !src.calibration->display_raw))
            throw py::value_error("span='camera' needs a camera record with a saved display range "
                                  "(calibration['display_raw']); this one has none");
        if (!raw_range.is_none()) {
            if (!py::isinstance<py::sequence>(raw_range) || py::isinstance<py::str>(raw_range) || py::len(raw_range) != 2)
                throw py::value_error("raw_range must be (LO, HI) raw counts");
            py::sequence r = py::reinterpret_borrow<py::sequence>(raw_range);
            const auto lo = uint16_t(whole_of(r[0], "raw_range LO", 0, 65535));
            const auto hi = uint16_t(whole_of(r[1], "raw_range HI", 0, 65535));
            if (lo > hi) throw py::value_error("raw_range (LO, HI) has LO above HI");
            src.known_range = std::make_pair(lo, hi);
        }
        w_ = src.width;
        h_ = src.height;
        for (const std::vector<th::Region>* list : {&extras_.spots, &extras_.boxes})
            for (const th::Region& g : *list)
                if (g.x >= w_ || g.y >= h_ || g.width > w_ - g.x || g.height > h_ - g.y)
                    throw py::value_error((list == &extras_.spots ? "spot " : "box ") + std::to_string(g.x) + "," +
                                          std::to_string(g.y) +
                                          (list == &extras_.spots ? ""
                                                                  : "," + std::to_string(g.width) + "," + std::to_string(g.height)) +
                                          " lies outside the " + std::to_string(w_) + "x" + std::to_string(h_) + " frame");
        try {
            // The drawn regions must fit the frame as the tool's do.
            // Their pixels are found once, for every frame's measurements.
            for (const th::Region& e : extras_.ellipses) ellipse_pixels_.push_back(th::ellipse_pixels(e, w_, h_));
            for (const auto& p : extras_.polygons) polygon_pixels_.push_back(th::polygon_pixels(p, w_, h_));
            for (size_t i = 0; i < extras_.spots.size(); ++i) {
                const th::Region& g = extras_.spots[i];
                const uint32_t n = extras_.spot_options[i].average;
                spot_areas_.push_back(n > 1 ? th::spot_area(g.x, g.y, n, w_, h_) : g);
            }
            for (const auto& p : extras_.profiles)
                if (std::max(p[0], p[2]) >= w_ || std::max(p[1], p[3]) >= h_)
                    throw th::Error("profile " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                                    std::to_string(p[2]) + "," + std::to_string(p[3]) + " reaches outside the " +
                                    std::to_string(w_) + "x" + std::to_string(h_) + " frame");
        } catch (const th::Error& e) {
            throw py::value_error(e.what());
        }
        marks_ = marks_of(extras_, spot_areas_);
        cal_ = src.calibration;
        for (const auto* options :
             {&extras_.spot_options, &extras_.box_options, &extras_.ellipse_options, &extras_.polygon_options})
            for (const th::RegionOptions& o : *options)
                if (has_values(o) && !cal_)
                    throw py::value_error("a region's emissivity, reflected temperature or material needs a calibration");
        ready_ = src.count > 0 || src.known_range;
        py::gil_scoped_release release;
        try {
            // Pushed frames without a known range: the settings are checked
            // now on a trial over the whole 16-bit range (the stream itself
            // starts from the first frame's range).
            if (!ready_ && check_now) {
                th::StreamSource trial = src;
                trial.known_range = std::make_pair(uint16_t(0), uint16_t(65535));
                th::Stream check(trial, settings_);
            }
            stream_ = std::make_unique<th::Stream>(std::move(src), settings_);
        } catch (const th::SettingError&) {
            throw;
        } catch (const th::EngineError&) {
            throw;
        } catch (const th::Error& e) {
            if (fs) throw FileFault(fs->path, e);
            throw th::SettingError(e.what());  // nothing is read from arrays: a setting that cannot work
        }
    }

    // A frame from an array (nothing read): what the host refuses on it is
    // a setting that cannot work (the renderer is made on the first frame).
    void push(const uint16_t* px) {
        try {
            stream_->push(px, w_);
        } catch (const th::SettingError&) {
            throw;
        } catch (const th::EngineError&) {
            throw;
        } catch (const th::Error& e) {
            throw th::SettingError(e.what());
        }
        ready_ = true;
    }

    std::unique_ptr<Rendering> rendering() {
        auto r = std::make_unique<Rendering>();
        r->labels = stream_->bar_labels(extras_.legend_unit);
        r->note = th::plain_legend_note(stream_->raw(), stream_->width(), stream_->height(), stream_->raw_stride(), cal_);
        // The stream's results move into the rendering, the buffers of one
        // gone taking their place; without a spare they are copied.
        Spares::Planes p;
        if (spares_->take(&p)) {
            stream_->exchange_result(&p.result, &p.gray_lut);
            r->result = std::move(p.result);
            r->gray_lut = std::move(p.gray_lut);
        } else {
            r->result = stream_->result();
            r->gray_lut = stream_->gray_lut();
        }
        r->home = spares_;
        r->width = stream_->dst_width();
        r->height = stream_->dst_height();
        r->scale = settings_.render.scale;
        r->spots = extras_.spots;
        r->boxes = extras_.boxes;
        r->marks = marks_;
        r->region_labels = extras_.labels;
        r->report = extras_.report;
        if (extras_.markers || extras_.report || !extras_.spots.empty() || !extras_.boxes.empty() ||
            !extras_.ellipses.empty() || !extras_.polygons.empty()) {
            // The frame as read (file units), for its hot and cold spots and
            // the report's footer.
            th::RawFrame f{w_, h_, std::vector<uint16_t>(size_t(w_) * h_)};
            for (uint32_t y = 0; y < h_; ++y)
                std::memcpy(f.pixels.data() + size_t(y) * w_, stream_->raw() + size_t(y) * stream_->raw_stride(),
                            size_t(w_) * 2);
            if (extras_.markers) r->hot_cold = th::measure_frame(f, cal_ ? &*cal_ : nullptr);
            // Each region under the calibration with its own values put in.
            auto own_cal = [&](const th::RegionOptions& o) {
                return cal_ ? std::optional<th::Calibration>(th::with_values(*cal_, o.values)) : std::nullopt;
            };
            for (size_t k = 0; k < extras_.spots.size(); ++k) {
                const auto c = own_cal(extras_.spot_options[k]);
                r->spot_measurements.push_back(th::measure(f, spot_areas_[k], c ? &*c : nullptr));
            }
            for (size_t k = 0; k < extras_.boxes.size(); ++k) {
                const auto c = own_cal(extras_.box_options[k]);
                r->box_measurements.push_back(th::measure(f, extras_.boxes[k], c ? &*c : nullptr));
            }
            for (size_t k = 0; k < ellipse_pixels_.size(); ++k) {
                const auto c = own_cal(extras_.ellipse_options[k]);
                r->ellipse_measurements.push_back(th::measure_pixels(f, ellipse_pixels_[k], c ? &*c : nullptr));
            }
            for (size_t k = 0; k < polygon_pixels_.size(); ++k) {
                const auto c = own_cal(extras_.polygon_options[k]);
                r->polygon_measurements.push_back(th::measure_pixels(f, polygon_pixels_[k], c ? &*c : nullptr));
            }
            if (extras_.report) {
                r->ticks = th::report_ticks(stream_->renderer(), r->gray_lut, cal_, extras_.legend_unit);
                r->footer = th::report_footer(f, stream_->renderer(), cal_, extras_.legend_unit);
            }
        }
        return r;
    }

    std::unique_ptr<Rendering> render(const py::handle& raw_obj, const std::string& order, py::object out,
                                      py::object nv16_out) {
        if (!stream_) throw py::value_error("the engine is closed");
        py::array raw = checked<uint16_t>(raw_obj, "raw", {py::ssize_t(h_), py::ssize_t(w_)}, false);
        const th::PixelFormat f = order_of(order);
        const uint16_t* px = static_cast<const uint16_t*>(raw.data());
        // Output arrays are checked before any work is done.
        // (The caller holds the arrays: only their memory is taken here.)
        uint8_t* rgb_out = nullptr;
        uint8_t* yuv_out = nullptr;
        if (!out.is_none())
            rgb_out = static_cast<uint8_t*>(
                checked<uint8_t>(out, "out", {py::ssize_t(dst_h()), py::ssize_t(dst_w()), 3}, true).mutable_data());
        if (!nv16_out.is_none())
            yuv_out = static_cast<uint8_t*>(
                checked<uint8_t>(nv16_out, "nv16_out", {py::ssize_t(2 * dst_h()), py::ssize_t(dst_w())}, true)
                    .mutable_data());
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> g(lock_);
        if (!stream_) throw th::SettingError("the engine is closed");
        push(px);
        if (rgb_out) stream_->write_rgb(rgb_out, size_t(dst_w()) * 3, f);
        if (yuv_out) stream_->write_nv16(yuv_out, dst_w(), yuv_out + size_t(dst_w()) * dst_h(), dst_w());
        return rendering();
    }

    // The picture of one frame only (no Rendering kept): into out, or a new
    // (height, width, 3) array.
    py::array colorize(const py::handle& raw_obj, const std::string& order, py::object out) {
        if (!stream_) throw py::value_error("the engine is closed");
        py::array raw = checked<uint16_t>(raw_obj, "raw", {py::ssize_t(h_), py::ssize_t(w_)}, false);
        const th::PixelFormat f = order_of(order);
        const Shape shape{py::ssize_t(dst_h()), py::ssize_t(dst_w()), 3};
        py::array a = out.is_none() ? fast_call::new_bytes(shape[0], shape[1], 3) : checked<uint8_t>(out, "out", shape, true);
        uint8_t* dst = static_cast<uint8_t*>(a.mutable_data());
        const uint16_t* px = static_cast<const uint16_t*>(raw.data());
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> g(lock_);
            if (!stream_) throw th::SettingError("the engine is closed");
            push(px);
            stream_->write_rgb(dst, size_t(dst_w()) * 3, f);
        }
        return a;
    }

    // The file's next frame, or None after the last.
    py::object next() {
        std::unique_ptr<Rendering> r;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> g(lock_);
            if (!stream_) throw th::SettingError("the engine is closed");
            if (stream_->next()) r = rendering();
        }
        if (!r) return py::none();
        return py::cast(std::move(r));
    }

    uint32_t dst_w() const { return (w_ & ~1u) * settings_.render.scale; }
    uint32_t dst_h() const { return h_ * settings_.render.scale; }
    void close() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> g(lock_);
        stream_.reset();
    }
    py::object mapping() const {
        if (!stream_ || !ready_) return py::none();
        return py::str(stream_->renderer().mapping().describe());
    }
    std::string dew_note() const { return stream_ && ready_ ? stream_->renderer().dew_note() : std::string(); }
    std::vector<std::string> warnings() const {
        return stream_ && ready_ ? stream_->renderer().warnings() : std::vector<std::string>{};
    }
    std::string read_ahead() const { return stream_ ? stream_->read_ahead() : std::string(); }
    size_t frames_read() const { return stream_ ? stream_->frames_read() : 0; }
    uint32_t frame_width() const { return w_; }
    uint32_t frame_height() const { return h_; }

private:
    Extras extras_;  // before settings_: settings_of sets it
    std::vector<th::Mark> marks_;  // the regions picture() draws
    std::vector<th::Region> spot_areas_;  // each spot's measured square
    std::vector<std::vector<uint32_t>> ellipse_pixels_, polygon_pixels_;
    th::StreamSettings settings_;
    uint32_t w_ = 0, h_ = 0;
    bool ready_ = false;  // the stream has its renderer (a range is known)
    std::optional<th::Calibration> cal_;
    std::unique_ptr<th::Stream> stream_;
    std::shared_ptr<Spares> spares_ = std::make_shared<Spares>();
    std::mutex lock_;
};

// The per-frame calls, made without pybind11's dispatcher (see fast_call.h):
//   _render(engine, raw, order, out, nv16_out) -> Rendering
//   _colorize(engine, raw, order, out) -> the picture
//   _next(engine) -> the file's next Rendering, or None
//   _rgb(rendering, order, out) -> Rendering.rgb's picture
//   _nv16(rendering, out) -> Rendering.nv16's frame
Engine& engine_of(PyObject* e) {
    if (!py::isinstance<Engine>(py::handle(e)))
        throw py::type_error("the first argument must be a tessivar._tessivar._Engine, got " + type_name(e));
    return py::cast<Engine&>(py::handle(e));
}
py::object borrowed(PyObject* o) { return py::reinterpret_borrow<py::object>(o); }

py::object render_call(PyObject* const* a, Py_ssize_t n) {
    fast_call::arity("_render", n, 5);
    return py::cast(engine_of(a[0]).render(a[1], text_of(a[2], "order"), borrowed(a[3]), borrowed(a[4])));
}
py::object colorize_call(PyObject* const* a, Py_ssize_t n) {
    fast_call::arity("_colorize", n, 4);
    return engine_of(a[0]).colorize(a[1], text_of(a[2], "order"), borrowed(a[3]));
}
py::object next_call(PyObject* const* a, Py_ssize_t n) {
    fast_call::arity("_next", n, 1);
    return engine_of(a[0]).next();
}
const Rendering& rendering_of(PyObject* r) {
    if (!py::isinstance<Rendering>(py::handle(r)))
        throw py::type_error("the first argument must be a tessivar.Rendering, got " + type_name(r));
    return py::cast<const Rendering&>(py::handle(r));
}
py::object rgb_call(PyObject* const* a, Py_ssize_t n) {
    fast_call::arity("_rgb", n, 3);
    return rgb_of(rendering_of(a[0]), text_of(a[1], "order"), borrowed(a[2]));
}
py::object nv16_call(PyObject* const* a, Py_ssize_t n) {
    fast_call::arity("_nv16", n, 2);
    return nv16_of(rendering_of(a[0]), borrowed(a[1]));
}

}  // namespace

PYBIND11_MODULE(_tessivar, m) {
    m.doc() = "Native part of the tessivar package (see help(tessivar)).";

    g_error = PyErr_NewExceptionWithDoc("tessivar.Error",
                                        "Base class of tessivar's errors. Attributes: code (the engine's CE_ERR_* "
                                        "result code, or None), reason (the fault in words), path (the file, or None).",
                                        PyExc_Exception, nullptr);
    g_engine_error = PyErr_NewExceptionWithDoc("tessivar.EngineError",
                                               "The colour engine refused a call; code is its CE_ERR_* result code "
                                               "and reason says it in words.",
                                               g_error, nullptr);
    g_file_error = PyErr_NewExceptionWithDoc("tessivar.FileError",
                                             "A file could not be read or is malformed; path names it, reason says why.",
                                             g_error, nullptr);
    for (PyObject* cls : {g_error, g_engine_error, g_file_error}) {
        py::handle h(cls);
        h.attr("code") = py::none();
        h.attr("reason") = "";
        h.attr("path") = py::none();
    }
    m.attr("Error") = py::handle(g_error);
    m.attr("EngineError") = py::handle(g_engine_error);
    m.attr("FileError") = py::handle(g_file_error);

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const FileFault& e) {
            raise(g_file_error, e.text, py::none(), e.reason, py::str(e.path));
        } catch (const th::EngineError& e) {
            std::string msg = e.what();
            raise(g_engine_error, msg, py::int_(e.code()), th::result_text(e.code()), py::none());
        } catch (const th::SettingError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const th::Error& e) {
            raise(g_error, e.what(), py::none(), e.what(), py::none());
        }
    });

    m.def(
        "_survey_range",
        [](const std::vector<std::string>& paths, const py::object& raw_size) -> py::object {
            th::OpenOptions rs;
            if (!raw_size.is_none()) {
                py::sequence r = py::reinterpret_borrow<py::sequence>(raw_size);
                rs.raw_size = th::RawSize{uint32_t(whole_of(r[0], "raw_size width", 1, 65535)),
                                          uint32_t(whole_of(r[1], "raw_size height", 1, 65535))};
            }
            th::SurveyRange s;
            {
                py::gil_scoped_release release;
                s = th::survey_range(paths, rs);
            }
            if (s.empty()) return py::none();
            return py::make_tuple(s.low, s.high, s.files, s.frames);
        },
        "The batch planner's survey range: (low, high, files, frames) over every frame of the readable files, "
        "or None.",
        py::arg("paths"), py::arg("raw_size") = py::none());
    m.def(
        "_check_batch",
        [](const std::vector<std::string>& paths, const std::string& out_dir, const py::object& raw_size) {
            th::OpenOptions rs;
            if (!raw_size.is_none()) {
                if (!py::isinstance<py::sequence>(raw_size) || py::isinstance<py::str>(raw_size) || py::len(raw_size) != 2)
                    throw py::value_error("raw_size must be (width, height)");
                py::sequence r = py::reinterpret_borrow<py::sequence>(raw_size);
                rs.raw_size = th::RawSize{uint32_t(whole_of(r[0], "raw_size width", 1, 65535)),
                                          uint32_t(whole_of(r[1], "raw_size height", 1, 65535))};
            }
            std::vector<th::BatchJob> jobs;
            for (size_t i = 0; i < paths.size(); ++i) {
                th::BatchJob b;
                b.input = paths[i];
                try {
                    b.frames = th::planned_frames(paths[i], rs);
                } catch (const th::Error&) {
                    b.frames = 1;  // fails in its own task
                }
                b.outputs = {{"picture", out_dir + "/" + th::batch_output_name("{stem}.png", paths[i], i),
                              th::OutputFormat::png, true}};
                jobs.push_back(std::move(b));
            }
            try {
                th::check_batch(jobs);
            } catch (const th::OutputConflict& e) {
                throw py::value_error(e.what());
            }
        },
        py::arg("paths"), py::arg("out_dir"), py::arg("raw_size") = py::none(),
        "Raises ValueError when the pictures of a batch into out_dir (NAME.png, NAME-0000.png, ... for sequences) "
        "would overwrite one of the paths or share a name; the tool's batch planner.");
    m.def("result_text", &th::result_text, py::arg("code"),
          "The engine result code in words, e.g. result_text(-22).");
    m.def("palette_names", &th::palette_names, "Names of the built-in palettes, cold end first.");
    m.def(
        "palette_rgb",
        [](const std::string& name) {
            th::Palette p = named_palette(name);
            return rgb_table(p.data(), p.size());
        },
        py::arg("name"), "The colours of a built-in palette as the engine shows them: (256, 3) uint8, cold end first.");
    m.def(
        "dew_point",
        [](const py::handle& air, const py::handle& rh, const py::handle& target) {
            return th::dew_point(number_of(air, "air_temp"), number_of(rh, "humidity"),
                                 number_of(target, "target_humidity"));
        },
        py::arg("air_temp"), py::arg("humidity"), py::arg("target_humidity") = 100.0,
          "Dew point in degrees Celsius of air at air_temp (C) and relative humidity (%): the surface temperature "
          "at which the air reaches target_humidity (%). Uses the engine's calculator.");
    m.def(
        "temperatures",
        [](const py::handle& raw, const py::handle& calibration, const std::string& unit, const py::handle& emissivity) {
            py::array a = checked_frame(raw, "raw");
            th::TemperatureUnit u = unit_of(unit);
            th::Calibration c = calibration_from(calibration);
            return temperature_array(c, static_cast<const uint16_t*>(a.data()), size_t(a.shape(0)),
                                     size_t(a.shape(1)), u, emissivity);
        },
        py::arg("raw"), py::arg("calibration"), py::arg("unit") = "C", py::arg("emissivity") = py::none(),
        "Temperatures (float32, NaN where the calibration has no answer) of raw camera counts with a "
        "calibration dict (as in File.meta['calibration']), in 'C', 'K' or 'F'.");
    m.def(
        "_save_photo",
        [](const std::string& path, const std::string& format, const py::bytes& data, const std::string& source) {
            const th::OutputFormat f = format == "jpeg" ? th::OutputFormat::jpeg
                                       : format == "png" ? th::OutputFormat::png
                                                         : th::OutputFormat::raw;
            const std::string bytes = data;
            py::gil_scoped_release release;
            check_output(path, f, source);
            try {
                th::AtomicFile out(path);
                out.write(bytes.data(), bytes.size());
                out.commit();
            } catch (const th::Error& e) {
                throw FileFault(path, e);
            }
        },
        py::arg("path"), py::arg("format"), py::arg("data"), py::arg("source"));
    m.def(
        "raw_from_celsius",
        [](const py::handle& celsius, const py::handle& calibration) {
            return th::celsius_to_raw(calibration_from(calibration), number_of(celsius, "celsius"));
        },
        py::arg("celsius"), py::arg("calibration"),
        "The raw count (not rounded) that a temperature in degrees Celsius gives with the calibration; NaN at or "
        "below absolute zero.");

    m.def(
        "_output_names",
        [](const std::string& path, const std::string& input, size_t frames) {
            // The tool's names for a picture per frame: path itself, or
            // path-0000.png, ... for a sequence; checked against the input.
            std::vector<th::OutputTarget> t;
            try {
                t = th::plan_outputs({{"-o", path, th::OutputFormat::png, true}}, input, frames);
            } catch (const th::OutputConflict& e) {
                std::string m = e.what();
                throw py::value_error(m.rfind("-o ", 0) == 0 ? m.substr(3) : m);
            } catch (const th::Error& e) {
                throw FileFault(path, e);
            }
            std::vector<std::string> names;
            for (size_t i = 0; i < frames; ++i) names.push_back(t.at(0).file(i));
            return names;
        },
        py::arg("path"), py::arg("input"), py::arg("frames"));
    m.def(
        "_measure",
        [](const py::handle& raw, const std::string& kind, const std::vector<double>& values, uint32_t average,
           std::optional<py::dict> calibration, const py::handle& emissivity, const py::handle& reflected,
           const py::handle& material, const py::handle& materials) {
            py::array a = checked_frame(raw, "raw");
            std::optional<th::Calibration> cal;
            if (calibration) cal = calibration_from(*calibration);
            // The region's own values over the calibration's.
            if (!emissivity.is_none() || !reflected.is_none() || !material.is_none()) {
                const std::optional<th::RadiometryValues> own =
                    region_values_of(emissivity, reflected, material, materials_of(materials));
                if (!cal) throw py::value_error("a region's emissivity, reflected temperature or material needs a calibration");
                cal = th::with_values(*cal, *own);
            } else if (!materials.is_none()) {
                materials_of(materials);  // a bad file is refused even where no region names it
            }
            const uint32_t w = uint32_t(a.shape(1)), h = uint32_t(a.shape(0));
            auto coord = [&](double c) {
                if (!(c >= 0) || c != std::floor(c))
                    throw py::value_error("region coordinates must be whole numbers, 0 or more");
                // Past any frame's side: refused in the host's words, since it
                // would not fit the host's region.
                if (c > double(th::kMaxSide))
                    throw py::value_error("region coordinate " + std::to_string((long long)std::min(c, 9e18)) +
                                          " reaches outside the " + std::to_string(w) + "x" + std::to_string(h) +
                                          " frame");
                return uint32_t(c);
            };
            auto need = [&](size_t n, const char* what) {
                if (values.size() != n) throw py::value_error(std::string("a ") + what);
            };
            th::Measurement mm;
            std::vector<std::tuple<uint32_t, uint32_t, uint16_t, py::object>> samples;
            {
                th::RawFrame f{w, h,
                               std::vector<uint16_t>(static_cast<const uint16_t*>(a.data()),
                                                     static_cast<const uint16_t*>(a.data()) + a.size())};
                const th::Calibration* c = cal ? &*cal : nullptr;
                try {
                    if (kind == "frame") {
                        mm = th::measure_frame(f, c);
                    } else if (kind == "spot") {
                        need(2, "spot is (x, y)");
                        mm = th::measure(f, th::spot_area(coord(values[0]), coord(values[1]), average, w, h), c);
                    } else if (kind == "box" || kind == "ellipse") {
                        need(4, "box or ellipse is (x, y, width, height)");
                        th::Region r{coord(values[0]), coord(values[1]), coord(values[2]), coord(values[3])};
                        mm = kind == "box" ? th::measure(f, r, c) : th::measure_pixels(f, th::ellipse_pixels(r, w, h), c);
                    } else if (kind == "polygon") {
                        if (values.size() % 2) throw py::value_error("polygon vertices are (x, y) pairs");
                        std::vector<th::Point> v;
                        for (size_t i = 0; i < values.size(); i += 2) v.push_back(th::Point{values[i], values[i + 1]});
                        mm = th::measure_pixels(f, th::polygon_pixels(v, w, h), c);
                    } else if (kind == "line") {
                        need(4, "line is (x0, y0, x1, y1)");
                        th::Profile p = th::line_profile(f, coord(values[0]), coord(values[1]), coord(values[2]),
                                                         coord(values[3]), c);
                        mm = p.stats;
                        for (const th::ProfileSample& s : p.samples)
                            samples.emplace_back(s.x, s.y, s.raw, s.celsius ? py::object(py::float_(*s.celsius)) : py::none());
                    } else {
                        throw py::value_error("unknown region kind " + kind);
                    }
                } catch (const th::Error& e) {
                    throw th::SettingError(e.what());
                }
            }
            py::dict d = measurement_dict(mm);
            py::list prof;
            for (auto& [x, y, r, t] : samples) prof.append(py::make_tuple(x, y, r, t));
            d["profile"] = prof;
            return d;
        },
        py::arg("raw"), py::arg("kind"), py::arg("values"), py::arg("average") = 1,
        py::arg("calibration") = py::none(), py::arg("emissivity") = py::none(), py::arg("reflected_temp") = py::none(),
        py::arg("material") = py::none(), py::arg("materials") = py::none());
    m.def(
        "_check_parameters",
        [](const py::handle& params, const py::handle& materials) {
            const th::MaterialTable table = materials_of(materials);
            if (!params.is_none()) parameters_of(params, table);
        },
        py::arg("params"), py::arg("materials"));
    m.def(
        "materials",
        [](const py::handle& file) { return materials_of(file).entries(); },
        py::arg("file") = py::none(),
        "The material table, name -> emissivity: the built-in materials, with those of a material file (lines "
        "NAME,EMISSIVITY; # comments) added or replacing them when one is named. A bad file raises FileError.");

    m.def(
        "_temperature_note",
        [](uint64_t undefined, uint64_t pixels, const py::dict& calibration) {
            return th::temperature_note(undefined, pixels, calibration_from(calibration));
        },
        "The host's words for pixels without a temperature ('' for none).", py::arg("undefined"), py::arg("pixels"),
        py::arg("calibration"));
    m.def(
        "_delta_t",
        [](const py::dict& a, const std::string& which, const py::dict& b, const std::string& ref_which) {
            auto stat = [](const std::string& w) {
                if (w == "min") return th::Statistic::min;
                if (w == "max") return th::Statistic::max;
                if (w == "mean") return th::Statistic::mean;
                throw py::value_error("a statistic is 'min', 'max' or 'mean', not '" + w + "'");
            };
            // The values delta_t reads, from the measurements' dicts.
            auto of = [](const py::dict& d) {
                th::Measurement m;
                m.min = d["min"].cast<uint16_t>();
                m.max = d["max"].cast<uint16_t>();
                m.mean = d["mean"].cast<double>();
                auto c = [&](const char* k) {
                    return d[k].is_none() ? std::optional<double>() : std::optional<double>(d[k].cast<double>());
                };
                m.min_celsius = c("min_celsius");
                m.max_celsius = c("max_celsius");
                m.mean_celsius = c("mean_celsius");
                return m;
            };
            const th::Value v = th::delta_t(of(a), stat(which), of(b), stat(ref_which));
            return py::make_tuple(v.raw, v.celsius ? py::object(py::float_(*v.celsius)) : py::object(py::none()));
        },
        py::arg("a"), py::arg("which"), py::arg("b"), py::arg("ref_which"));

    py::class_<File>(m, "_File")
        .def(py::init<const std::string&, const py::object&, const py::object&, const py::dict&, const py::object&,
                      const py::object&>(),
             py::arg("path"), py::arg("data") = py::none(), py::arg("raw_size") = py::none(),
             py::arg("overrides") = py::dict(), py::arg("params") = py::none(), py::arg("materials") = py::none())
        .def("close", &File::close)
        .def_property_readonly("closed", &File::closed)
        .def_property_readonly("path", &File::path)
        .def_property_readonly("format", &File::format)
        .def_property_readonly("width", &File::width)
        .def_property_readonly("height", &File::height)
        .def("__len__", &File::len)
        .def("raw", &File::raw, py::arg("index"))
        .def("frame_time", &File::frame_time, py::arg("index"))
        .def("temperatures", &File::temperatures, py::arg("index"), py::arg("unit") = "C",
             py::arg("emissivity") = py::none())
        .def("photo", &File::photo, py::arg("index"))
        .def("save_temperatures", &File::save_temperatures, py::arg("index"), py::arg("path"), py::arg("unit") = "C",
             py::arg("data") = py::none())
        .def_property_readonly("calibration", &File::calibration)
        .def_property_readonly("gps", &File::gps)
        .def_property_readonly("damage", &File::damage)
        .def("raw_range", &File::raw_range);

    py::class_<Rendering>(m, "Rendering",
                          "One rendered frame. Arrays are copies; the object keeps the engine's outputs.")
        .def_property_readonly("width", [](const Rendering& r) { return r.width; }, "Picture width in pixels.")
        .def_property_readonly("height", [](const Rendering& r) { return r.height; }, "Picture height in pixels.")
        .def_property_readonly(
            "legend",
            [](const Rendering& r) {
                return array_copy<uint8_t>({py::ssize_t(r.result.bar_rows), CE_BAR_WIDTH, 3}, r.result.bar.data());
            },
            "The colour-bar legend as (rows, 20, 3) uint8 RGB, hottest row first as the engine draws it.")
        .def_property_readonly(
            "lut",
            [](const Rendering& r) { return rgb_table(r.result.color_lut.data(), CE_RAW_LEVELS); },
            "The raw-to-colour table as (16384, 3) uint8 RGB, indexed by engine raw level (0..16383).")
        .def_property_readonly(
            "lut_yuv",
            [](const Rendering& r) { return array_copy<uint32_t>({CE_RAW_LEVELS}, r.result.color_lut.data()); },
            "The raw-to-colour table as the engine writes it: 16384 packed YUV entries (uint32).")
        .def_property_readonly(
            "gray_lut",
            [](const Rendering& r) { return array_copy<uint8_t>({CE_RAW_LEVELS}, r.gray_lut.data()); },
            "The AGC's raw-to-gray table of this frame: 16384 uint8, indexed by engine raw level.")
        .def("_spots", [](const Rendering& r) {
            py::list l;
            for (const th::Measurement& m : r.spot_measurements) l.append(measurement_dict(m));
            return l;
        })
        .def("_ellipses", [](const Rendering& r) {
            py::list l;
            for (const th::Measurement& m : r.ellipse_measurements) l.append(measurement_dict(m));
            return l;
        })
        .def("_polygons", [](const Rendering& r) {
            py::list l;
            for (const th::Measurement& m : r.polygon_measurements) l.append(measurement_dict(m));
            return l;
        })
        .def("_boxes", [](const Rendering& r) {
            py::list l;
            for (const th::Measurement& m : r.box_measurements) l.append(measurement_dict(m));
            return l;
        })
        .def_property_readonly(
            "labels",
            [](const Rendering& r) { return py::make_tuple(r.labels.bottom, r.labels.middle, r.labels.top); },
            "The colour bar's (bottom, middle, top) labels, in degrees Celsius ('22.7C') or raw counts.")
        .def(
            "picture",
            [](const Rendering& r, bool bar, const std::string& order) {
                const bool bgr = order_of(order) == th::PixelFormat::bgr;
                uint32_t W = 0, H = 0;
                std::vector<uint8_t> rgb;
                {
                    py::gil_scoped_release release;
                    rgb = picture_of(r, bar, &W, &H);
                    if (bgr)
                        for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
                }
                return array_copy<uint8_t>({py::ssize_t(H), py::ssize_t(W), 3}, rgb.data());
            },
            py::arg("bar") = true, py::arg("order") = "rgb",
            "The picture as the tool writes it: spots, boxes and markers drawn, with the labelled colour bar beside "
            "it unless bar=False (legend='report': its ticks beside, its lines below).")
        .def(
            "save_png",
            [](const Rendering& r, const py::object& where, bool bar) {
                std::string path = py::str(py::module_::import("os").attr("fspath")(where));
                py::gil_scoped_release release;
                check_output(path, th::OutputFormat::png, "");
                uint32_t W = 0, H = 0;
                std::vector<uint8_t> rgb = picture_of(r, bar, &W, &H);
                try {
                    th::write_png_rgb(path, rgb, W, H);
                } catch (const th::Error& e) {
                    throw FileFault(path, e);
                }
            },
            py::arg("path"), py::arg("bar") = true,
            "Writes picture(bar) as an RGB PNG, atomically (a temporary name renamed when complete).");

    py::class_<Engine>(m, "_Engine")
        .def(py::init([](const py::handle& w, const py::handle& h, const py::handle& range, const py::handle& cal,
                         const py::handle& file, bool check_now, const py::kwargs& kw) {
                 return std::make_unique<Engine>(w, h, range, cal, file, check_now, kw);
             }),
             py::arg("width"), py::arg("height"), py::arg("raw_range") = py::none(),
             py::arg("calibration") = py::none(), py::arg("file") = py::none(), py::arg("check_now") = true)
        .def_property_readonly("read_ahead", &Engine::read_ahead)
        .def_property_readonly("frames_read", &Engine::frames_read)
        .def("close", &Engine::close)
        .def_property_readonly("width", [](const Engine& e) { return e.dst_w(); })
        .def_property_readonly("height", [](const Engine& e) { return e.dst_h(); })
        .def_property_readonly("frame_width", &Engine::frame_width)
        .def_property_readonly("frame_height", &Engine::frame_height)
        .def_property_readonly("mapping", &Engine::mapping)
        .def_property_readonly("dew_note", &Engine::dew_note)
        .def_property_readonly("warnings", &Engine::warnings);

    static PyMethodDef frame_calls[] = {
        {"_render", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&fast_call::entry<render_call>)),
         METH_FASTCALL, "_render(engine, raw, order, out, nv16_out): Engine.render"},
        {"_colorize", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&fast_call::entry<colorize_call>)),
         METH_FASTCALL, "_colorize(engine, raw, order, out): Engine.colorize"},
        {"_next", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&fast_call::entry<next_call>)),
         METH_FASTCALL, "_next(engine): the next Rendering of a file's engine, or None"},
        {"_rgb", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&fast_call::entry<rgb_call>)),
         METH_FASTCALL, "_rgb(rendering, order, out): Rendering.rgb"},
        {"_nv16", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&fast_call::entry<nv16_call>)),
         METH_FASTCALL, "_nv16(rendering, out): Rendering.nv16"},
        {nullptr, nullptr, 0, nullptr}};
    for (PyMethodDef* d = frame_calls; d->ml_name; ++d) {
        PyObject* f = PyCFunction_NewEx(d, nullptr, m.ptr());
        if (!f) throw py::error_already_set();
        m.attr(d->ml_name) = py::reinterpret_steal<py::object>(f);
    }

    m.attr("RAW_LEVELS") = CE_RAW_LEVELS;
    m.attr("engine_version") = CE_GetVersion();
}
