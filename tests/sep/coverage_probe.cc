// coverage_probe PPI PAGES FILE: each plate's coverage (mean tint over the
// page, percent) of the first PAGES pages of FILE, rendered as the
// separations preview renders them (overprint on) at PPI, one line per
// plate: PAGE (1-based), the plate's name in hex, the coverage. Exit
// status 1 with one line when MuPDF cannot read the file.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/sep/plane_renderer.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: coverage_probe PPI PAGES FILE\n");
        return 2;
    }
    const double ppi = std::atof(argv[1]);
    const int pages = std::atoi(argv[2]);
    try {
        host::sep::PlaneRenderer renderer(argv[3], nullptr);
        const int count = std::min(pages, renderer.pageCount());
        for (int p = 0; p < count; ++p) {
            host::sep::Planes planes;
            try {
                planes = renderer.render(p, ppi, true);
            } catch (const host::sep::Error&) {
                std::printf("%d - unreadable\n", p + 1);
                continue;
            }
            const host::sep::Arrangement a = host::sep::arrange({}, planes.plates);
            const std::vector<double> c = host::sep::coverage(planes, a);
            for (std::size_t r = 0; r < a.rows.size(); ++r) {
                std::string hex;
                for (unsigned char ch : a.rows[r].name) {
                    char b[3];
                    std::snprintf(b, sizeof b, "%02x", ch);
                    hex += b;
                }
                std::printf("%d %s %.4f\n", p + 1, hex.empty() ? "-" : hex.c_str(), c[r]);
            }
        }
    } catch (const host::sep::Error& e) {
        std::fprintf(stderr, "coverage_probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
