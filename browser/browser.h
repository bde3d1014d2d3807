// browser/ holds the colour browser and its pick tool. It stands above
// palette/ and may use it and every folder below; only entry/ uses it (and
// installs BrowserBrowze as the palette's "Browze", PaletteSetBrowze).
//
// The colour browser: where on the pages in view a spot colour is used,
// and which colour a page object has.
//
// Four pieces, each in its own file:
//   - the colour description (color_describe.cc): an element's colour as
//     the host gives it (ElementColor) and its texts and swatch colour
//     (DescribeColor);
//   - the colour search (color_search.cc): the next element painted with a
//     Separation colour of a given name (FindColor);
//   - the pick tool (pick_tool.cc): page-view click and cursor handlers
//     that, while pick mode is on, hit-test the current page; it knows
//     nothing of the window, which installs what a pick shows
//     (PickToolSetPicked);
//   - the browser window (color_browser_dlg.cc) and its operations.
//
// The browser is a floating window that exists only between a "Browze"
// press and the next one, a change of the front document or quit; its
// operations do nothing without it. Its process-wide state (the current
// colour record, the search name, the view snapshot) exists from load.
// Everything runs on the host's user-interface thread.
//
// Forms: the host enters form XObjects, and the hit test and the search
// treat a form as a container of what it paints (a form itself is never
// hit nor matched).
//
// Nesting: marked-content containers may nest without limit in a hostile
// file. The hit test and the search walk them without recursion, and
// elements nested deeper than kBrowserMaxNesting containers are passed over.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "api/pde_hft.h"
#include "api/pi_types.h"

constexpr int kBrowserMaxNesting = 64;
constexpr std::size_t kBrowserNameSize = 64;    // names: at most 63 characters
constexpr std::size_t kBrowserValueSize = 255;  // value texts: at most 254
// The extra room a fixed number's text may take.
constexpr std::size_t kBrowserFixedTextSize = 32;

// An element's colour as the host's content model gives it: the space
// (null: no colour), seven 16.16 components in the space's order, and two
// objects copied with it and never read.
struct ColorSpec_t {
    PDEColorSpace space;
    ASFixed comps[7];
    void* auxObj1;
    void* auxObj2;
};

// The colour of one element a pick or a search found; all zero is empty.
struct ColorInfo_t {
    PDEObject element;  // null: the record is empty
    ColorSpec_t color;
    ASInt32 pageNum;    // 0-based; -1 for a pick without a front document
    ASInt32 elemIndex;  // in the content list that holds the element directly
    ASInt32 runIndex;   // text run; -1 for other elements a search found
    ASInt32 elemType;   // the kind, for a pick; always 0 for a search hit
    ASInt32 runCount;   // runs of a picked text element
    ASInt32 paintOp;    // paint-operator bits of a picked path
};

// The front document and its view at the browser's last reset.
struct ViewSnapshot_t {
    AVDoc avDoc;
    PDDoc pdDoc;
    AVPageView pageView;
    ASInt32 pageCount;
    ASInt32 firstVisible;
    ASInt32 lastVisible;
    ASInt32 curPage;
};

// ---- Process-wide state ----------------------------------------------------

extern ColorInfo_t gBrowserColor;           // the colour shown
extern char gSearchName[kBrowserNameSize];  // empty: any spot colour
extern ViewSnapshot_t gViewSnapshot;
extern ASFixedRect gSelectionBox;  // page space, of the element shown
extern bool gPickMode;

// The browser layer's process-wide state as a load of the plug-in has it:
// the browser closed (BrowserClose) with pick mode off (PickModeSet), and
// nothing shown, searched or picked: gBrowserColor, gSearchName,
// gViewSnapshot, gSelectionBox, gPickedAt and gPickedElement empty. Unlike
// BrowserReset it asks the host nothing about the front document. The pick
// tool's callbacks stay.
void BrowserResetState();

// ---- The browser window ----------------------------------------------------

// Destroys a browser that exists, then makes a fresh one from template 111,
// wraps it as a floating host window, resets it and shows it in front.
void BrowserOpen();
// The palette's "Browze": BrowserClose, then BrowserOpen. A button's work
// has no host frame around it, so a host error on the way is caught here
// and answered with the beep.
void BrowserBrowze();
// Destroys the browser's host window and the browser window, if they
// exist, and forgets them. Pick mode, the colour shown and the search name
// stay as they are. Nothing without a browser.
void BrowserClose();
// Shows `rec` when the front document and its current page (after going
// to rec's page) are those of the snapshot; otherwise resets the browser.
void BrowserShowColor(ColorInfo_t rec);
// A fresh snapshot of the view, an empty colour and search name, pick mode
// off, the name list refilled with "Any Spot color" chosen, the texts of a
// fresh browser, and the front document's highlight cleared.
void BrowserReset();
// Takes the pages in view and the current page into the snapshot when the
// front document is the snapshot's, keeping everything else: a pick on a
// page the view has turned to since is then shown, not reset.
void BrowserTakeView();
// The Find button: the next element in the chosen colour, shown; a beep
// when there is none.
void BrowserFind();
// Whether a browser window exists.
bool BrowserExists();

// ---- The pick tool -----------------------------------------------------------

// Wraps the pick tool's page-view click and cursor handlers as host
// callbacks owned by this plug-in and keeps them for the life of the
// process; nothing is registered with the host yet. Answers true.
// REQUIRES: the host's tables were fetched (host_services/host_services.h).
ASBool PickToolInit();
// What a click in pick mode does with the element it found, once it is in
// gBrowserColor (`rec`): the browser window installs its showing while it
// exists; null, the pick is only recorded.
void PickToolSetPicked(void (*picked)(const ColorInfo_t& rec));
// Turning on saves the current cursor and registers both handlers;
// turning off restores the cursor and unregisters them. Asking for the
// mode already set does nothing.
void PickModeSet(bool on);
ASBool PickClickHandler(AVPageView view, ASInt16 x, ASInt16 y, ASInt16 flags, ASInt16 clickNo,
                        void* clientData);
ASBool PickCursorHandler(AVPageView view, ASInt16 x, ASInt16 y, void* clientData);
// The topmost element at a point of the front document's current page.
bool PickColorAt(ASFixedPoint point, ColorInfo_t* rec);
bool HitTestPage(ASFixedPoint point, PDEObject* element, ASInt32* index);
// The topmost element of `content` (inside containers and forms too) that covers the
// point, with its index in the list that holds it. A host error while one
// list is tested makes that list report no hit; the enclosing list goes on.
bool HitTestContent(PDEContent content, ASFixedPoint point, PDEObject* element, ASInt32* index);

// ---- The colour description ------------------------------------------------

// Text: run `run`'s fill colour. Path: the fill colour when the path is
// filled (bits 2 or 4), else the stroke colour, and *paintOp the bits.
// Image: its colour space. Form: no colour. Any other kind: the fill colour.
ColorSpec_t ElementColor(PDEObject element, ASInt32 kind, ASInt32 run, ASInt32* paintOp = nullptr);
// The name text (at most 63 characters) and the value text (at most 254)
// of a colour, and its swatch colour where the colour gives one. A DeviceN
// colour is described by its inks: their names joined by " + ", each
// ink's name and tint ("Gold 25%, Violet 75%"), and the swatch of their
// process equivalents laid over one another.
// REQUIRES: name holds kBrowserNameSize bytes, value kBrowserValueSize.
void DescribeColor(const ColorSpec_t& spec, char* name, char* value, ASUns32* swatch);
// The inks of a DeviceN colour space, in its components' order (each as
// CosValueText writes it, at most 63 characters); false, and none, for any
// other space.
bool DeviceNInks(PDEColorSpace space, std::vector<std::string>* inks);
// The text of an integer, fixed number, boolean, name or string object, at
// most size - 1 bytes; false, and the text untouched, for other types.
bool CosValueText(CosObj obj, char* text, std::size_t size);
ASInt32 ClampByte(ASInt32 v);

// ---- The colour search -----------------------------------------------------

// Where a search starts and, after a hit, where the hit lies: one index
// per list from the page's down to the list that holds the element, and
// the run. A search given a single index treats it as the page list's.
struct SearchPosition_t {
    std::vector<ASInt32> path;
    ASInt32 run = 0;
};

// The next element of the snapshot's visible pages, from the current one
// on and then once more from the first, painted in a Separation colour
// named `name` (any when empty). `element` and `run` are the start in the
// current page's list and are moved on as the search goes.
bool FindColor(const char* name, ASInt32* element, ASInt32* run, ColorInfo_t* rec);
// The same from a position that may lie inside containers; on a hit `at`
// holds the hit's position.
bool FindColorFrom(const char* name, SearchPosition_t* at, ColorInfo_t* rec);
bool FindInPage(ASInt32 page, ASInt32* element, ASInt32* run, ColorInfo_t* rec);
bool FindInContent(PDEContent content, ASInt32 page, ASInt32* element, ASInt32* run,
                   ColorInfo_t* rec);
bool ColorMatches(const char* name, const ColorSpec_t& spec);

// Where gPickedElement, the element last picked or found, lies; Find goes
// on after it when it is still the colour shown, inside containers too.
extern SearchPosition_t gPickedAt;
extern PDEObject gPickedElement;
