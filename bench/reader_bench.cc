// The read-only object reader walking every page's "ColorSpace" resources
// of the 10,000-page benchmark document (as it is written, and with its
// objects in object streams), beside the same walk by MuPDF's object reader
// and by QPDF: for each page its resources (inherited through the page
// tree), their "ColorSpace" dictionary, and each value's family name.
//
// Each walk runs in a process of its own (this program run again with
// --walk), its peak memory counted from its start: the time and peak
// reported are the open and the walk alone. The reader's benchmark reports
// the ratios to both floors.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "bench/big_pdf.h"
#include "host/cos/file_reader.h"

namespace {

using host::cos::FileReader;

// Deepest level the page-tree walk enters. The root node is depth 0, so a node at depth 64 is
// still read and one at 65 is dropped. A "Kids" entry pointing back at an ancestor would otherwise
// recurse until the stack ran out.
constexpr int kMaxTreeDepth = 64;

// ---- The three walks, each giving the number of values seen ----

struct ReaderWalk {
    FileReader& r;
    long seen = 0;

    using Value = std::pair<std::shared_ptr<const FileReader::Object>, FileReader::Node>;

    // A node index means something only within its own object, so the two travel as a pair. A
    // reference is followed one step, and the result starts at node 0, the fetched object's top
    // value; a direct value keeps the object it came from.
    Value resolve(Value v) {
        if (v.first->type(v.second) == FileReader::Type::Reference)
            return {r.object(v.first->reference(v.second)), 0};
        return v;
    }
    std::optional<Value> get(const Value& dict, const char* key) {
        std::optional<FileReader::Node> n = dict.first->dictGet(dict.second, key);
        if (!n) return std::nullopt;
        return resolve({dict.first, *n});
    }
    // A stream passes too, so callers can look up keys in it as in a plain dictionary.
    bool isDict(const Value& v) {
        const FileReader::Type t = v.first->type(v.second);
        return t == FileReader::Type::Dictionary || t == FileReader::Type::Stream;
    }

    // Goes down the tree depth first, handing each node's effective resources to its kids. If the
    // root has "Resources" and a page has none, the page is counted with the root's.
    void node(FileReader::Ref ref, std::optional<Value> inherited, int depth) {
        if (depth > kMaxTreeDepth) return;
        Value self{r.object(ref), 0};
        if (!isDict(self)) return;
        std::optional<Value> res = get(self, "Resources");
        // The nearest "Resources" replaces the inherited one whole; the two are never merged.
        if (!res || !isDict(*res)) res = inherited;
        std::optional<Value> kids = get(self, "Kids");
        if (kids && kids->first->type(kids->second) == FileReader::Type::Array) {
            for (std::size_t i = 0; i < kids->first->arraySize(kids->second); ++i) {
                const FileReader::Node k = kids->first->arrayItem(kids->second, i);
                // Kids written directly in the array are passed over; only references are
                // followed.
                if (kids->first->type(k) == FileReader::Type::Reference)
                    node(kids->first->reference(k), res, depth + 1);
            }
            // A node with a "Kids" array is an inner node, even when the array is empty, so its
            // own spaces are not counted here.
            return;
        }
        if (!res) return;
        std::optional<Value> cs = get(*res, "ColorSpace");
        if (!cs || !isDict(*cs)) return;
        for (std::size_t i = 0; i < cs->first->dictSize(cs->second); ++i) {
            Value v = resolve({cs->first, cs->first->dictValue(cs->second, i)});
            if (v.first->type(v.second) == FileReader::Type::Array &&
                v.first->arraySize(v.second) > 0)
                benchmark::DoNotOptimize(v.first->name(v.first->arrayItem(v.second, 0)));
            // Values that are not arrays count too, as in the other two walks, because walkBench
            // compares the totals.
            ++seen;
        }
    }
};

long readerWalk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::unique_ptr<FileReader> r = FileReader::open(fd, path);
    if (!r) return -1;
    ReaderWalk walk{*r};
    auto root = r->object(r->root());
    std::optional<FileReader::Node> pages = root->dictGet(0, "Pages");
    if (pages && root->type(*pages) == FileReader::Type::Reference)
        walk.node(root->reference(*pages), std::nullopt, 0);
    ::close(fd);
    return walk.seen;
}

long qpdfWalk(const std::string& path) {
    long seen = 0;
    bench::qpdfForEachColorSpace(path, [&](QPDFObjectHandle space) {
        if (space.isArray() && space.getArrayNItems() > 0)
            benchmark::DoNotOptimize(space.getArrayItem(0).isName());
        ++seen;
    });
    return seen;
}

long mupdfWalk(const std::string& path) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return -1;
    long seen = 0;
    pdf_document* doc = nullptr;
    // The variable is assigned inside fz_try, which is built on setjmp. Without fz_var its value
    // could be indeterminate in fz_always after an error jumps out.
    fz_var(doc);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, path.c_str());
        pdf_load_page_tree(ctx, doc);
        for (int p = 0, n = pdf_count_pages(ctx, doc); p < n; ++p) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, p);
            pdf_obj* res = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
            pdf_obj* cs = pdf_dict_gets(ctx, res, "ColorSpace");
            // This continue belongs to the for loop, so it stays inside the fz_try block. A return
            // or break that left the block would skip MuPDF's restoring of its exception stack.
            if (!pdf_is_dict(ctx, cs)) continue;
            for (int i = 0, m = pdf_dict_len(ctx, cs); i < m; ++i) {
                pdf_obj* v = pdf_dict_get_val(ctx, cs, i);
                if (pdf_is_array(ctx, v) && pdf_array_len(ctx, v) > 0)
                    benchmark::DoNotOptimize(pdf_to_name(ctx, pdf_array_get(ctx, v, 0)));
                ++seen;
            }
        }
        pdf_drop_page_tree(ctx, doc);
    }
    // Runs after success and failure alike; dropping a null document does nothing, which covers a
    // failed open.
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    fz_catch(ctx) { seen = -1; }
    fz_drop_context(ctx);
    return seen;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// The process's peak resident memory (VmHWM), in KiB.
long peakKib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// In the child: one walk, "seen seconds peak_kib" on standard output.
int walkMain(const std::string& kind, const std::string& path) {
    // The peak from here on, not the parent's that the fork copied.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        // Writing 5 here makes Linux reset VmHWM to the current resident size.
        std::fputs("5", f);
        std::fclose(f);
    }
    const double start = now();
    const long seen = kind == "reader"  ? readerWalk(path)
                      : kind == "mupdf" ? mupdfWalk(path)
                                        : qpdfWalk(path);
    const double seconds = now() - start;
    // The peak is read after the walk has released its memory, which is fine because VmHWM is a
    // high-water mark and does not fall.
    std::printf("%ld %.6f %ld\n", seen, seconds, peakKib());
    return seen < 0 ? 1 : 0;
}

struct Run {
    // Stays -1 in the default Run that runWalk returns on failure, which walkBench tests for.
    long seen = -1;
    double seconds = 0;
    double peakMb = 0;
};

Run runWalk(const char* kind, const std::string& path) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        // The walk's printf goes to descriptor 1, so that becomes the pipe before the exec.
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Runs this same binary again; the arguments make argc 4, as main requires for a walk.
        execl("/proc/self/exe", "reader_bench", "--walk", kind, path.c_str(), nullptr);
        // Reached only if the exec fails. _exit leaves the parent's copied stdio buffers
        // unflushed, and the status 127 makes the parent return an empty Run.
        _exit(127);
    }
    // The parent must close its write end, or the read loop below would never see end of file.
    close(pipeFds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Run r;
    long kib = 0;
    std::istringstream in(out);
    if (!(in >> r.seen >> r.seconds >> kib) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    r.peakMb = kib / 1024.0;
    return r;
}

void walkBench(benchmark::State& state, const std::string& path) {
    Run reader, mupdf, qpdf;
    int runs = 0;
    for (auto _ : state) {
        const Run r = runWalk("reader", path);
        const Run m = runWalk("mupdf", path);
        const Run q = runWalk("qpdf", path);
        // Times are comparable only if all three walks saw the same number of values, so a failure
        // or mismatch ends the benchmark with an error.
        if (r.seen < 0 || r.seen != m.seen || r.seen != q.seen) {
            state.SkipWithError("the walks do not agree");
            return;
        }
        // Only the reader's seconds become the benchmark's time; the floors appear as counters.
        state.SetIterationTime(r.seconds);
        reader.seconds += r.seconds, mupdf.seconds += m.seconds, qpdf.seconds += q.seconds;
        reader.peakMb += r.peakMb, mupdf.peakMb += m.peakMb, qpdf.peakMb += q.peakMb;
        reader.seen = r.seen;
        ++runs;
    }
    if (runs == 0) return;
    state.counters["spaces"] = double(reader.seen);
    state.counters["reader_peak_MB"] = reader.peakMb / runs;
    state.counters["mupdf_peak_MB"] = mupdf.peakMb / runs;
    state.counters["qpdf_peak_MB"] = qpdf.peakMb / runs;
    state.counters["mupdf_s"] = mupdf.seconds / runs;
    state.counters["qpdf_s"] = qpdf.seconds / runs;
    // A ratio of totals over the same runs: 2 s for the reader against 4 s for MuPDF gives 0.5, so
    // below 1 the reader is faster.
    state.counters["time_vs_mupdf"] = reader.seconds / mupdf.seconds;
    state.counters["time_vs_qpdf"] = reader.seconds / qpdf.seconds;
    state.counters["peak_vs_mupdf"] = reader.peakMb / mupdf.peakMb;
    state.counters["peak_vs_qpdf"] = reader.peakMb / qpdf.peakMb;
}

const bench::BigPdfSpec kTenThousandPages{10000, 4};

void BM_ReaderWalk10000(benchmark::State& state) {
    walkBench(state, bench::bigPdfPath("scan10k-own20k", kTenThousandPages));
}
void BM_ReaderWalk10000ObjectStreams(benchmark::State& state) {
    bench::BigPdfSpec spec = kTenThousandPages;
    spec.objectStreams = true;
    walkBench(state, bench::bigPdfPath("scan10k-objstm", spec));
}

// UseManualTime is needed for SetIterationTime to count; otherwise process start-up and the other
// walks would be timed too.
BENCHMARK(BM_ReaderWalk10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReaderWalk10000ObjectStreams)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Checked before the benchmark library sees the arguments, so a child does its one walk and
    // exits without running benchmarks.
    if (argc == 4 && std::strcmp(argv[1], "--walk") == 0) return walkMain(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
