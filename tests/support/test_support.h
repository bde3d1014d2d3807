// Helpers shared by the tests: where fixtures and tools are, temporary
// folders, and running a command to capture its output and exit status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// The build tells each test program where things are; an environment
// variable of the same name overrides that.
inline std::string env(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}
// A PDF fixture made by the build (tests/CMakeLists.txt).
inline std::string fixture(const std::string& name) {
    return env("PDFHOST_FIXTURES", PDFHOST_DEFAULT_FIXTURES) + "/" + name;
}
// A file kept in tests/data.
inline std::string data(const std::string& name) {
    return env("PDFHOST_DATA", PDFHOST_DEFAULT_DATA) + "/" + name;
}
// ../shared/corpus, or "" when this checkout has none.
inline std::string corpusDir() {
    std::string d = env("PDFHOST_CORPUS", PDFHOST_DEFAULT_CORPUS);
    return !d.empty() && std::filesystem::is_directory(d) ? d : "";
}
// PDFHOST_REQUIRE_CORPUS ("1" or "0"): a missing or empty corpus fails the
// tests that read it, where it otherwise skips them (CI requires it).
inline bool corpusRequired() {
    return env("PDFHOST_REQUIRE_CORPUS", PDFHOST_DEFAULT_REQUIRE_CORPUS) == std::string("1");
}
// The PDF files of the corpus folder `sub` (e.g. "verapdf"), sorted; none
// when it is absent.
inline std::vector<std::string> corpusFiles(const std::string& sub) {
    std::vector<std::string> files;
    const std::string dir = corpusDir();
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir + "/" + sub, ec)) return files;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/" + sub, ec))
        if (e.path().extension() == ".pdf") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}
// In a test body: the PDF files of the corpus folder `sub` (a literal) into
// `files`; without any, the test fails when the corpus is required, else it
// skips, saying so in one line.
#define PDFHOST_CORPUS_FILES(files, sub)                                                           \
    const std::vector<std::string> files = testing_support::corpusFiles(sub);                      \
    if (files.empty()) {                                                                           \
        if (testing_support::corpusRequired())                                                     \
            FAIL() << "no PDF file in ../shared/corpus/" sub ", and PDFHOST_REQUIRE_CORPUS is on"; \
        GTEST_SKIP() << "no third-party corpus (../shared/corpus/" sub ") in this checkout";       \
    }
// Where a test writes what it measured, for the README's check.
inline std::string figuresDir() { return env("PDFHOST_FIGURES", PDFHOST_DEFAULT_FIGURES); }
inline std::string pluginDir() { return env("PDFHOST_PLUGINS", PDFHOST_DEFAULT_PLUGINS); }
inline std::string pdfhostExe() { return env("PDFHOST_EXE", PDFHOST_DEFAULT_EXE); }

// A fresh folder that is removed with the object.
class TempDir {
public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "pdfhost-test-XXXXXX").string();
        char* p = mkdtemp(tmpl.data());
        path_ = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
// The names in `folder`, sorted.
inline std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The comment block a print job of the spots fixture carries: each ink from
// its tint transform at full tint, its opacity 0.45 C + 0.35 M + 0.2 Y + K.
inline const std::string kSpotsFixtureBlock =
    "%%****Begin SpotComments ****\r"
    "%%DocumentCustomColors: (Gold)\r%%+ (Teal)\r%%+ (Spot1)\r%%+ (Spot2)\r"
    "%%CMYKCustomColor: 0 0.2 1 0 (Gold)\r"
    "%%CMYKCustomColor: 0.8 0 0.4 0.1 (Teal)\r"
    "%%CMYKCustomColor: 0.3 0 0 0 (Spot1)\r"
    "%%CMYKCustomColor: 0 0.6 0 0 (Spot2)\r"
    "%TLVQuarkSpotColor: 5 (Gold) 0 0.2 1 0 N N 0.27 K - \r"
    "%TLVQuarkSpotColor: 6 (Teal) 0.8 0 0.4 0.1 N N 0.54 K - \r"
    "%TLVQuarkSpotColor: 7 (Spot1) 0.3 0 0 0 N N 0.135 K - \r"
    "%TLVQuarkSpotColor: 8 (Spot2) 0 0.6 0 0 N N 0.21 K - \r"
    "%%****End SpotComments ****\r";

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct CommandResult {
    int status = -1;  // exit status, or -1 when the command did not exit normally
    std::string out;
    std::string err;
};

// Runs `command` through /bin/sh; standard output and error are captured.
inline CommandResult run(const std::string& command) {
    TempDir dir;
    std::string full =
        "(" + command + ") >" + dir.file("out") + " 2>" + dir.file("err") + " </dev/null";
    int rc = std::system(full.c_str());
    CommandResult r;
    r.status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
    r.out = readFile(dir.file("out"));
    r.err = readFile(dir.file("err"));
    return r;
}

// Quotes a word for /bin/sh.
inline std::string sh(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace testing_support
