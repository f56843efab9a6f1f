// Per-frame calls of the binding made without pybind11's dispatcher and
// without its array constructors, both of which allocate on every call
// (the dispatcher two argument vectors, py::array two shape vectors): a
// frame then costs only what it really makes.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

namespace fast_call {

namespace py = pybind11;

// A body taking positional arguments (vectorcall style) and returning a new
// reference.
using Body = py::object (*)(PyObject* const* args, Py_ssize_t n);

// Runs body with the exceptions it throws turned into Python errors by the
// module's translators and pybind11's own, as the dispatcher does.
template <Body body>
PyObject* entry(PyObject* /*module*/, PyObject* const* args, Py_ssize_t n) {
    try {
        return body(args, n).release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {  // thread cancellation goes on unwinding
        throw;
#endif
    } catch (...) {
        if (py::detail::apply_exception_translators(py::detail::get_local_internals().registered_exception_translators))
            return nullptr;
        if (py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators))
            return nullptr;
        PyErr_SetString(PyExc_SystemError, "an exception escaped the exception translators");
        return nullptr;
    }
}

// TypeError unless exactly `want` arguments were given.
inline void arity(const char* name, Py_ssize_t n, Py_ssize_t want) {
    if (n != want)
        throw py::type_error(std::string(name) + "() takes " + std::to_string(want) + " positional arguments (" +
                             std::to_string(n) + " given)");
}

// A new C-contiguous uint8 array of up to three sides; numpy allocates its
// data and nothing else is.
inline py::array new_bytes(py::ssize_t d0, py::ssize_t d1, py::ssize_t d2 = 0) {
    auto& api = py::detail::npy_api::get();
    Py_intptr_t dims[3] = {d0, d1, d2};
    PyObject* a = api.PyArray_NewFromDescr_(api.PyArray_Type_, py::dtype::of<uint8_t>().release().ptr(), d2 ? 3 : 2,
                                           dims, nullptr, nullptr, 0, nullptr);
    if (!a) throw py::error_already_set();
    return py::reinterpret_steal<py::array>(a);
}

}  // namespace fast_call
