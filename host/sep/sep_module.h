// The separations module: host/sep's renderers on MuPDF, built as a shared
// module (pdfhost_sep.so) that pdfhost's rendering module loads the first
// time a job renders separations (a page flattened, the Separations panel,
// an ink coverage). A print that flattens nothing never maps MuPDF.
//
// In the rendering module, host::sep::Document, Page and PlaneRenderer
// (host/sep/sep_client.cc) forward to this table; tests and benchmarks link
// the renderers themselves (host_sep). The module exports only its entry.
// Every function may raise host::sep::Error, as the class it stands for.
#pragma once

#include <string>
#include <vector>

#include "host/sep/plates.h"

namespace host::sep {

// What a page opened in the module is: its plates and raster (Page's).
struct PageShape {
    std::vector<Plate> plates;
    int width = 0, height = 0;
    double left = 0, bottom = 0, top = 0;
};

struct SepModule {
    // The layout of this table; a module of another layout is refused.
    int version;
    // A Document, a Page of it and a PlaneRenderer, each as an opaque
    // handle, dropped by the drop function of its kind.
    void* (*openDocument)(const std::string& path, const std::string* bytes);
    void (*dropDocument)(void* doc);
    int (*documentPages)(void* doc);
    void* (*openPage)(void* doc, int index, double ppi, PageShape* shape);
    void (*dropPage)(void* page);
    void (*renderRows)(void* page, int firstRow, int rows, unsigned char* out);
    void* (*openRenderer)(const std::string& path, const std::string* bytes);
    void (*dropRenderer)(void* renderer);
    int (*rendererPages)(void* renderer);
    Planes (*renderPlanes)(void* renderer, int index, double ppi, bool overprint);
};

inline constexpr int kSepModuleVersion = 1;

// The module's file name, beside the rendering module, and its entry: an
// extern "C" function of no arguments that returns the module's table.
inline constexpr char kSepModuleFile[] = "pdfhost_sep.so";
inline constexpr char kSepModuleEntry[] = "pdfhostSepModule";

}  // namespace host::sep
