// What the analysis tests share: a document opened through the real host,
// and records written as short text so that tables of cases read easily.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/page_info.h"
#include "host/av/host_av.h"
#include "host_services/host_services.h"
#include "tests/plugin/in_process_host.h"
#include "tests/support/test_support.h"

namespace testing_support {

// A PDF file opened as a user opens it, closed with the object.
class OpenDoc {
public:
    explicit OpenDoc(const std::string& path) : av_(host::av::openDocument(path)) {}
    ~OpenDoc() { host::av::closeDocument(av_); }
    OpenDoc(const OpenDoc&) = delete;
    OpenDoc& operator=(const OpenDoc&) = delete;

    AVDoc av() const { return av_; }
    PDDoc pd() const { return AVDocGetPDDoc(av_); }
    CosDoc cos() const { return PDDocGetCosDoc(pd()); }

private:
    AVDoc av_;
};

// A number as the tables write it: four significant digits, so that 16.16
// rounding and 8- or 16-bit samples do not show.
inline std::string shortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    std::string s = text;
    return s == "-0" ? "0" : s;
}

// "Name=c,m,y,k@key" (without "@key" when keys are left out), the records
// separated by single spaces.
inline std::string describe(const std::vector<std::unique_ptr<SepInfo_t>>& seps,
                            bool withKeys = true) {
    std::string out;
    for (const auto& sep : seps) {
        if (!out.empty()) out += ' ';
        out += sep->name;
        for (int i = 0; i < 4; ++i) {
            out += i ? ',' : '=';
            out += shortNumber(sep->cmykEquiv[i]);
        }
        if (withKeys) out += std::string("@") + ASAtomGetString(sep->csName);
    }
    return out;
}

}  // namespace testing_support
