// The tessivar tool run as a user would: a fresh folder per test, the
// tool's exit status and both output streams.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../host/fixtures.h"  // the host file fixtures (tests/support has the engine ones)
#include "tessivar_host/containers.h"

using namespace tessivar_host;

// In a cross build the tool is an arm64 program that the shell can only start
// through the emulator (e.g. "/usr/bin/qemu-aarch64"); empty otherwise.
#ifndef TESSIVAR_TOOL_LAUNCHER
#define TESSIVAR_TOOL_LAUNCHER ""
#endif

// The shell words that start the tool: launcher, if any, then the quoted
// path (TESSIVAR_TOOL_UNDER_TEST names another build of the tool).
inline std::string tool_command() {
    const std::string launcher = TESSIVAR_TOOL_LAUNCHER;
    const char* other = std::getenv("TESSIVAR_TOOL_UNDER_TEST");
    return (launcher.empty() ? "" : launcher + " ") + "'" + (other && *other ? other : TESSIVAR_TOOL) + "'";
}

struct Outcome {
    int code = -1;     // exit status (hostile runs: or 128 + signal)
    std::string out, err;
    long peak_mb = 0;  // hostile runs: the child's peak resident memory
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tessivar-tool-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    Outcome run(const std::string& args) {
        std::string o = dir_ + "/.stdout", e = dir_ + "/.stderr";
        std::string cmd = tool_command() + " " + args + " >'" + o + "' 2>'" + e + "' </dev/null";
        int st = std::system(cmd.c_str());
        Outcome r;
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = slurp(o);
        r.err = slurp(e);
        std::remove(o.c_str());
        std::remove(e.c_str());
        return r;
    }
    std::string file(const std::string& name, const fixtures::Bytes& b) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p;
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string data(const std::string& name) { return std::string(TESSIVAR_DATA_DIR) + "/" + name; }
    static bool have_data() { return access(data("ir_2412.jpg").c_str(), R_OK) == 0; }
    std::string dir_;
};

inline RgbImage load_png(const std::string& path) {
    Bytes b = read_file(path);
    return decode_png_rgb8(b.data(), b.size(), path);
}

// The values of an exported CSV, row by row ('#' lines skipped; "nan" is NaN).
inline std::vector<double> csv_values(const std::string& text) {
    std::vector<double> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string cell;
        while (std::getline(row, cell, ',')) v.push_back(std::strtod(cell.c_str(), nullptr));
    }
    return v;
}

inline size_t count_lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

