// host_services/ is the bottom layer of the plug-in: the host's tables and
// thin wrappers over them. It uses only api/; every other folder of the
// plug-in may use it.
//
// The plug-in's view of its host: the tables fetched at load, and the
// host's operations under the host's own names.
//
// Everything the plug-in knows about pdfhost comes through these tables;
// the module never links against the host. PlugInMain and the setup
// procedure (entry/entry.cc) fill the pointers below, the setup through
// HostServicesFetch. They stay valid for as
// long as the module is loaded, and every wrapper here REQUIRES that setup
// succeeded: a wrapper over a table that was not fetched dereferences null.
//
// The wrappers are thin: each forwards to the table entry of the same name,
// so any of them may raise a host error (a thrown HostError) that goes up
// to the nearest enclosing exception frame, or to the host.
//
// Code elsewhere in the plug-in includes this header and calls the
// wrappers; it reads a table pointer only to ask whether the table is there
// at all.
#pragma once

#include <cstddef>

#include <type_traits>

#include "api/app_support_hft.h"
#include "api/av_hft.h"
#include "api/cos_hft.h"
#include "api/pd_model_hft.h"
#include "api/pde_hft.h"
#include "api/pi_core.h"

// ---- Process-wide host state ---------------------------------------------

// The module's instance handle from PlugInMain's platform record (the
// dlopen handle on this host); it serves for the module's own resources.
extern void* gModuleInstance;
// The plug-in's identity, for every host call that asks for an owner.
extern ASExtension gExtensionID;

extern const CoreHFT* gCoreHFT;
extern const AppSupportHFT* gAppSupportHFT;
extern const CosHFT* gCosHFT;
extern const PDModelHFT* gPDModelHFT;
// "PDFEditWrite", "PDSysFont" and "Win" serve nothing the plug-in uses, but
// the plug-in refuses to load without them.
extern const PDFEditWriteHFT* gPDFEditWriteHFT;
extern const PDFEditReadHFT* gPDFEditReadHFT;
extern const PDSysFontHFT* gPDSysFontHFT;
extern const PagePDEContentHFT* gPagePDEContentHFT;
extern const AppViewHFT* gAppViewHFT;
extern const WinHFT* gWinHFT;

// The version of every table the plug-in fetches; no other is tried.
constexpr ASUns32 kHostTableVersion = HFT_VERSION_4_0;

// The setup procedure's work on the host's setup record: takes the
// extension's identity and the core table from *sdk, then fetches the
// other tables by name at kHostTableVersion, in a fixed order, stopping at
// the first one missing (the host can tell from its requests which table
// the plug-in lacked). A table shorter than the layout this build knows
// counts as missing. False when any is missing; gCoreHFT stays null when
// the core table is. REQUIRES: sdk is not null.
bool HostServicesFetch(const PISDKData_V0200* sdk);

// Host operations, one wrapper per table entry, grouped by table. What each
// promises is written beside its entry in api/.

// ---- Core (handed over at load) --------------------------------------------
inline ASAtom ASAtomFromString(const char* str) { return gCoreHFT->ASAtomFromString(str); }
inline ASBool ASAtomExistsForString(const char* str, ASAtom* atom) {
    return gCoreHFT->ASAtomExistsForString(str, atom);
}
inline const char* ASAtomGetString(ASAtom atom) { return gCoreHFT->ASAtomGetString(atom); }
inline ASCallback ASCallbackCreate(ASExtension owner, void* proc) {
    return gCoreHFT->ASCallbackCreate(owner, proc);
}
inline void ASCallbackDestroy(ASCallback callback) { gCoreHFT->ASCallbackDestroy(callback); }
inline const void* ASExtensionMgrGetHFT(ASAtom name, ASUns32 version) {
    return gCoreHFT->ASExtensionMgrGetHFT(name, version);
}
inline void ASPushExceptionFrame() { gCoreHFT->ASPushExceptionFrame(); }
inline void ASPopExceptionFrame() { gCoreHFT->ASPopExceptionFrame(); }
inline ASErrorCode ASGetExceptionErrorCode() { return gCoreHFT->ASGetExceptionErrorCode(); }
[[noreturn]] inline void ASRaise(ASErrorCode code) {
    gCoreHFT->ASRaise(code);
    // The host's ASRaise always throws; should one ever return, the error
    // is still raised.
    throw HostError{code};
}

// ---- "AppSupport" ---------------------------------------------------------
inline char* ASGetErrorString(ASErrorCode code, char* buffer, ASInt32 bufSize) {
    return gAppSupportHFT->ASGetErrorString(code, buffer, bufSize);
}
inline void ASFixedToCString(ASFixed f, char* buffer, ASInt32 bufSize, ASInt16 precision) {
    gAppSupportHFT->ASFixedToCString(f, buffer, bufSize, precision);
}
inline size_t ASStmRead(char* ptr, size_t itemSize, size_t nItems, ASStm stm) {
    return gAppSupportHFT->ASStmRead(ptr, itemSize, nItems, stm);
}
inline size_t ASStmWrite(const char* ptr, size_t itemSize, size_t nItems, ASStm stm) {
    return gAppSupportHFT->ASStmWrite(ptr, itemSize, nItems, stm);
}
inline void ASStmClose(ASStm stm) { gAppSupportHFT->ASStmClose(stm); }
inline ASStm ASMemStmRdOpen(const char* data, size_t len) {
    return gAppSupportHFT->ASMemStmRdOpen(data, len);
}
inline ASStm ASFileStmRdOpen(const char* path) { return gAppSupportHFT->ASFileStmRdOpen(path); }
inline ASStm ASFileStmWrOpen(const char* path) { return gAppSupportHFT->ASFileStmWrOpen(path); }

// ---- "Cos" -----------------------------------------------------------------
inline ASInt32 CosObjGetType(CosObj obj) { return gCosHFT->CosObjGetType(obj); }
inline CosObj CosNewNull() { return gCosHFT->CosNewNull(); }
inline ASBool CosObjEqual(CosObj a, CosObj b) { return gCosHFT->CosObjEqual(a, b); }
inline ASBool CosObjIsIndirect(CosObj obj) { return gCosHFT->CosObjIsIndirect(obj); }
inline CosDoc CosObjGetDoc(CosObj obj) { return gCosHFT->CosObjGetDoc(obj); }
inline void CosObjDestroy(CosObj obj) { gCosHFT->CosObjDestroy(obj); }
inline CosObj CosNewInteger(CosDoc doc, ASBool indirect, ASInt32 value) {
    return gCosHFT->CosNewInteger(doc, indirect, value);
}
inline ASInt32 CosIntegerValue(CosObj obj) { return gCosHFT->CosIntegerValue(obj); }
inline CosObj CosNewFixed(CosDoc doc, ASBool indirect, ASFixed value) {
    return gCosHFT->CosNewFixed(doc, indirect, value);
}
inline ASFixed CosFixedValue(CosObj obj) { return gCosHFT->CosFixedValue(obj); }
inline CosObj CosNewBoolean(CosDoc doc, ASBool indirect, ASBool value) {
    return gCosHFT->CosNewBoolean(doc, indirect, value);
}
inline ASBool CosBooleanValue(CosObj obj) { return gCosHFT->CosBooleanValue(obj); }
inline CosObj CosNewName(CosDoc doc, ASBool indirect, ASAtom name) {
    return gCosHFT->CosNewName(doc, indirect, name);
}
inline ASAtom CosNameValue(CosObj obj) { return gCosHFT->CosNameValue(obj); }
inline CosObj CosNewString(CosDoc doc, ASBool indirect, const char* bytes, size_t len) {
    return gCosHFT->CosNewString(doc, indirect, bytes, len);
}
inline const char* CosStringValue(CosObj obj, size_t* len) {
    return gCosHFT->CosStringValue(obj, len);
}
inline CosObj CosNewDict(CosDoc doc, ASBool indirect, ASInt32 nEntries) {
    return gCosHFT->CosNewDict(doc, indirect, nEntries);
}
inline CosObj CosDictGet(CosObj dict, ASAtom key) { return gCosHFT->CosDictGet(dict, key); }
inline void CosDictPut(CosObj dict, ASAtom key, CosObj value) {
    gCosHFT->CosDictPut(dict, key, value);
}
inline void CosDictRemove(CosObj dict, ASAtom key) { gCosHFT->CosDictRemove(dict, key); }
inline ASBool CosDictKnown(CosObj dict, ASAtom key) { return gCosHFT->CosDictKnown(dict, key); }
inline ASBool CosObjEnum(CosObj obj, ASCallback proc, void* clientData) {
    return gCosHFT->CosObjEnum(obj, proc, clientData);
}
inline CosObj CosNewArray(CosDoc doc, ASBool indirect, ASInt32 nElements) {
    return gCosHFT->CosNewArray(doc, indirect, nElements);
}
inline ASInt32 CosArrayLength(CosObj array) { return gCosHFT->CosArrayLength(array); }
inline CosObj CosArrayGet(CosObj array, ASInt32 index) {
    return gCosHFT->CosArrayGet(array, index);
}
inline void CosArrayPut(CosObj array, ASInt32 index, CosObj value) {
    gCosHFT->CosArrayPut(array, index, value);
}
inline CosObj CosNewStream(CosDoc doc, ASBool indirect, const char* data, size_t len,
                           CosObj attributes) {
    return gCosHFT->CosNewStream(doc, indirect, data, len, attributes);
}
inline CosObj CosStreamDict(CosObj stream) { return gCosHFT->CosStreamDict(stream); }
inline ASInt32 CosStreamLength(CosObj stream) { return gCosHFT->CosStreamLength(stream); }
inline ASStm CosStreamOpenStm(CosObj stream, ASInt32 mode) {
    return gCosHFT->CosStreamOpenStm(stream, mode);
}
inline CosObj CosDocGetRoot(CosDoc doc) { return gCosHFT->CosDocGetRoot(doc); }

// ---- "PDModel" -------------------------------------------------------------
inline ASInt32 PDDocGetNumPages(PDDoc doc) { return gPDModelHFT->PDDocGetNumPages(doc); }
inline PDPage PDDocAcquirePage(PDDoc doc, ASInt32 pageNum) {
    return gPDModelHFT->PDDocAcquirePage(doc, pageNum);
}
inline void PDPageRelease(PDPage page) { gPDModelHFT->PDPageRelease(page); }
inline CosObj PDPageGetCosObj(PDPage page) { return gPDModelHFT->PDPageGetCosObj(page); }
inline CosObj PDPageGetCosResources(PDPage page) {
    return gPDModelHFT->PDPageGetCosResources(page);
}
inline ASInt32 PDPageGetNumber(PDPage page) { return gPDModelHFT->PDPageGetNumber(page); }
inline PDDoc PDPageGetDoc(PDPage page) { return gPDModelHFT->PDPageGetDoc(page); }
inline CosDoc PDDocGetCosDoc(PDDoc doc) { return gPDModelHFT->PDDocGetCosDoc(doc); }
inline ASInt32 PDDocGetFlags(PDDoc doc) { return gPDModelHFT->PDDocGetFlags(doc); }
inline void PDDocSetFlags(PDDoc doc, ASInt32 flags) { gPDModelHFT->PDDocSetFlags(doc, flags); }
inline void PDDocClearFlags(PDDoc doc, ASInt32 flags) { gPDModelHFT->PDDocClearFlags(doc, flags); }
inline void PDDocSave(PDDoc doc, const char* path) { gPDModelHFT->PDDocSave(doc, path); }

// ---- "PagePDEContent" ------------------------------------------------------
inline PDEContent PDPageAcquirePDEContent(PDPage page, ASExtension owner) {
    return gPagePDEContentHFT->PDPageAcquirePDEContent(page, owner);
}
inline ASInt32 PDPageReleasePDEContent(PDPage page, ASExtension owner) {
    return gPagePDEContentHFT->PDPageReleasePDEContent(page, owner);
}

// ---- "PDFEditRead" ---------------------------------------------------------
inline ASInt32 PDEContentGetNumElems(PDEContent content) {
    return gPDFEditReadHFT->PDEContentGetNumElems(content);
}
inline PDEObject PDEContentGetElem(PDEContent content, ASInt32 index) {
    return gPDFEditReadHFT->PDEContentGetElem(content, index);
}
inline ASInt32 PDEObjectGetType(PDEObject obj) { return gPDFEditReadHFT->PDEObjectGetType(obj); }
inline void PDEElementGetBBox(PDEObject elem, ASFixedRect* bbox) {
    gPDFEditReadHFT->PDEElementGetBBox(elem, bbox);
}
inline void PDEElementGetGState(PDEObject elem, PDEGraphicState* state, size_t size) {
    gPDFEditReadHFT->PDEElementGetGState(elem, state, size);
}
inline ASBool PDEElementIsAtPoint(PDEObject elem, ASFixedPoint point) {
    return gPDFEditReadHFT->PDEElementIsAtPoint(elem, point);
}
inline ASInt32 PDETextGetNumRuns(PDEObject text) {
    return gPDFEditReadHFT->PDETextGetNumRuns(text);
}
inline void PDETextRunGetGState(PDEObject text, ASInt32 run, PDEGraphicState* state, size_t size) {
    gPDFEditReadHFT->PDETextRunGetGState(text, run, state, size);
}
inline ASBool PDETextRunIsAtPoint(PDEObject text, ASInt32 run, ASFixedPoint point) {
    return gPDFEditReadHFT->PDETextRunIsAtPoint(text, run, point);
}
inline void PDETextRunGetBBox(PDEObject text, ASInt32 run, ASFixedRect* bbox) {
    gPDFEditReadHFT->PDETextRunGetBBox(text, run, bbox);
}
inline ASUns32 PDEPathGetPaintOp(PDEObject path) {
    return gPDFEditReadHFT->PDEPathGetPaintOp(path);
}
inline PDEColorSpace PDEImageGetColorSpace(PDEObject image) {
    return gPDFEditReadHFT->PDEImageGetColorSpace(image);
}
inline PDEContent PDEContainerGetContent(PDEObject container) {
    return gPDFEditReadHFT->PDEContainerGetContent(container);
}
inline PDEContent PDEFormGetContent(PDEObject form) {
    return gPDFEditReadHFT->PDEFormGetContent(form);
}
inline ASAtom PDEColorSpaceGetName(PDEColorSpace space) {
    return gPDFEditReadHFT->PDEColorSpaceGetName(space);
}
inline CosObj PDEColorSpaceGetCosObj(PDEColorSpace space) {
    return gPDFEditReadHFT->PDEColorSpaceGetCosObj(space);
}

// ---- "AppView" ------------------------------------------------------------
inline void AVAppGetVersion(ASInt16* major, ASInt16* minor) {
    gAppViewHFT->AVAppGetVersion(major, minor);
}
inline AVDoc AVAppGetActiveDoc() { return gAppViewHFT->AVAppGetActiveDoc(); }
inline PDDoc AVDocGetPDDoc(AVDoc doc) { return gAppViewHFT->AVDocGetPDDoc(doc); }
inline AVPageView AVDocGetPageView(AVDoc doc) { return gAppViewHFT->AVDocGetPageView(doc); }
inline void AVDocClearSelection(AVDoc doc) { gAppViewHFT->AVDocClearSelection(doc); }
inline ASInt32 AVPageViewGetPageNum(AVPageView view) {
    return gAppViewHFT->AVPageViewGetPageNum(view);
}
inline void AVPageViewGoTo(AVPageView view, ASInt32 pageNum) {
    gAppViewHFT->AVPageViewGoTo(view, pageNum);
}
inline ASInt32 AVPageViewGetFirstVisiblePageNum(AVPageView view) {
    return gAppViewHFT->AVPageViewGetFirstVisiblePageNum(view);
}
inline ASInt32 AVPageViewGetLastVisiblePageNum(AVPageView view) {
    return gAppViewHFT->AVPageViewGetLastVisiblePageNum(view);
}
inline void AVPageViewScrollToRect(AVPageView view, const AVRect* rect, ASBool favorLeft,
                                   ASBool favorTop, ASInt16 margin) {
    gAppViewHFT->AVPageViewScrollToRect(view, rect, favorLeft, favorTop, margin);
}
inline void AVPageViewDrawNow(AVPageView view) { gAppViewHFT->AVPageViewDrawNow(view); }
inline void AVPageViewDevicePointToPage(AVPageView view, ASInt16 x, ASInt16 y, ASFixedPoint* p) {
    gAppViewHFT->AVPageViewDevicePointToPage(view, x, y, p);
}
inline void AVPageViewPointToDevice(AVPageView view, const ASFixedPoint* p, ASInt16* x,
                                    ASInt16* y) {
    gAppViewHFT->AVPageViewPointToDevice(view, p, x, y);
}
inline void AVPageViewRectToDevice(AVPageView view, const ASFixedRect* rect, AVRect* device) {
    gAppViewHFT->AVPageViewRectToDevice(view, rect, device);
}
inline void AVPageViewSetPageNum(AVPageView view, ASInt32 pageNum) {
    gAppViewHFT->AVPageViewSetPageNum(view, pageNum);
}
inline AVGrafSelect AVGrafSelectCreate(AVPageView view, const ASFixedRect* rect) {
    return gAppViewHFT->AVGrafSelectCreate(view, rect);
}
inline ASBool AVDocSetSelection(AVDoc doc, ASAtom type, void* data, ASBool highlight) {
    return gAppViewHFT->AVDocSetSelection(doc, type, data, highlight);
}
// Does nothing on a host whose table has no such entry.
inline void AVDocSetPlateInks(AVDoc doc, const AVPlateInk* inks, ASInt32 count) {
    if (gAppViewHFT->size > offsetof(AppViewHFT, AVDocSetPlateInks))
        gAppViewHFT->AVDocSetPlateInks(doc, inks, count);
}
inline AVMenubar AVAppGetMenubar() { return gAppViewHFT->AVAppGetMenubar(); }
inline AVMenu AVMenubarAcquireMenuByName(AVMenubar bar, const char* name) {
    return gAppViewHFT->AVMenubarAcquireMenuByName(bar, name);
}
inline void AVMenuRelease(AVMenu menu) { gAppViewHFT->AVMenuRelease(menu); }
inline AVMenuItem AVMenuItemNew(const char* title, const char* name, AVMenu submenu,
                                ASBool longMenusOnly, char shortcut, ASUns8 flags, void* icon,
                                ASExtension owner) {
    return gAppViewHFT->AVMenuItemNew(title, name, submenu, longMenusOnly, shortcut, flags, icon,
                                      owner);
}
inline void AVMenuItemSetExecuteProc(AVMenuItem item, ASCallback proc, void* clientData) {
    gAppViewHFT->AVMenuItemSetExecuteProc(item, proc, clientData);
}
inline void AVMenuAddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position) {
    gAppViewHFT->AVMenuAddMenuItem(menu, item, position);
}
inline void AVMenuItemRelease(AVMenuItem item) { gAppViewHFT->AVMenuItemRelease(item); }
inline void AVAppRegisterNotification(ASInt32 selector, ASExtension owner, ASCallback proc,
                                      void* clientData) {
    gAppViewHFT->AVAppRegisterNotification(selector, owner, proc, clientData);
}
inline void AVAppUnregisterNotification(ASInt32 selector, ASExtension owner, ASCallback proc,
                                        void* clientData) {
    gAppViewHFT->AVAppUnregisterNotification(selector, owner, proc, clientData);
}
inline void AVAlertNote(const char* msg) { gAppViewHFT->AVAlertNote(msg); }
inline ASBool AVAlertConfirm(const char* msg) { return gAppViewHFT->AVAlertConfirm(msg); }
inline void AVSysBeep(ASInt32 type) { gAppViewHFT->AVSysBeep(type); }
inline AVWindow AVWindowNewFromPlatformThing(ASInt32 layer, ASUns32 flags, void* handler,
                                             ASExtension owner, void* platformThing) {
    return gAppViewHFT->AVWindowNewFromPlatformThing(layer, flags, handler, owner, platformThing);
}
inline void AVWindowShow(AVWindow win) { gAppViewHFT->AVWindowShow(win); }
inline void AVWindowHide(AVWindow win) { gAppViewHFT->AVWindowHide(win); }
inline void AVWindowBringToFront(AVWindow win) { gAppViewHFT->AVWindowBringToFront(win); }
inline void AVWindowBecomeKey(AVWindow win) { gAppViewHFT->AVWindowBecomeKey(win); }
inline void AVWindowGetFrame(AVWindow win, AVRect* frame) {
    gAppViewHFT->AVWindowGetFrame(win, frame);
}
inline void AVWindowSetFrame(AVWindow win, const AVRect* frame) {
    gAppViewHFT->AVWindowSetFrame(win, frame);
}
inline void AVWindowDestroy(AVWindow win) { gAppViewHFT->AVWindowDestroy(win); }
inline void AVAppRegisterForPageViewClicks(ASCallback proc, void* clientData) {
    gAppViewHFT->AVAppRegisterForPageViewClicks(proc, clientData);
}
inline void AVAppUnregisterForPageViewClicks(ASCallback proc) {
    gAppViewHFT->AVAppUnregisterForPageViewClicks(proc);
}
inline void AVAppRegisterForPageViewAdjustCursor(ASCallback proc, void* clientData) {
    gAppViewHFT->AVAppRegisterForPageViewAdjustCursor(proc, clientData);
}
inline void AVAppUnregisterForPageViewAdjustCursor(ASCallback proc) {
    gAppViewHFT->AVAppUnregisterForPageViewAdjustCursor(proc);
}
inline AVCursor AVSysGetCursor() { return gAppViewHFT->AVSysGetCursor(); }
inline AVCursor AVSysGetStandardCursor(ASInt32 cursorID) {
    return gAppViewHFT->AVSysGetStandardCursor(cursorID);
}
inline void AVSysSetCursor(AVCursor cursor) { gAppViewHFT->AVSysSetCursor(cursor); }
inline void AVAppShowStatus(const char* msg) {
    if (gAppViewHFT->size > offsetof(AppViewHFT, AVAppShowStatus)) gAppViewHFT->AVAppShowStatus(msg);
}

// ---- Callbacks -----------------------------------------------------------

// Wraps `proc` as a host callback owned by this plug-in. `Proc` is the
// procedure type the host will call it through (AVExecuteProc,
// PIHandshakeProc, ...) and must be named: a function of another type does
// not compile, instead of failing when the host calls it.
//   ASCallback cb = ASCallbackCreateProto<AVExecuteProc>(PaletteCommand);
// (NonDeduced is std::type_identity_t: this header is also compiled as
// C++17, by clang beside QPDF's headers.)
template <class T>
struct NonDeduced {
    using type = T;
};
template <class Proc>
ASCallback ASCallbackCreateProto(typename NonDeduced<Proc>::type proc) {
    static_assert(std::is_pointer_v<Proc> && std::is_function_v<std::remove_pointer_t<Proc>>,
                  "Proc must be a pointer-to-procedure type");
    return ASCallbackCreate(gExtensionID, reinterpret_cast<void*>(proc));
}

// ---- Exception frames ----------------------------------------------------
//
// A host error is a thrown HostError. The plug-in catches one only inside
// an exception frame, written as
//
//   DURING {
//       ... guarded work ...
//   } HANDLER {
//       ... runs only for a host error raised in the guarded work ...
//   } END_HANDLER;
//
// (The braces and the semicolon are an ordinary block and an empty
// statement; they keep formatters and readers seeing the three parts.)
//
// The protocol, which keeps the host's frame stack balanced on every path:
//
// - DURING pushes one host frame (ASPushExceptionFrame).
// - The frame is left (ASPopExceptionFrame) exactly once, whichever comes
//   first: the guarded work reaching HANDLER, an ASPopExceptionFrame()
//   written inside the guarded work, a return, break or goto out of it, any
//   exception leaving it, or the start of the handler.
// - So inside the guarded work, ASPopExceptionFrame() leaves this frame
//   (once; more calls do nothing), and the work may then return at once
//   ("leave the frame and return true"). A return without it is as good.
// - The handler runs only for HostError; every other exception is not the
//   plug-in's business and goes up to the host, the frame left on the way.
// - In the handler the frame has already been left, and
//   ASPopExceptionFrame() there does nothing, so a handler that pops its
//   frame first and then reads the code never pops an outer frame.
// - In the handler, ERRORCODE is the code of the error caught, and
//   ASGetExceptionErrorCode() answers the host's record of it (the same code
//   for every error raised through ASRaise). The handler may raise again
//   (ASRaise, or throw;) to the next frame out.
//
// The neutral ASPopExceptionFrame() inside a frame is a local name that
// hides the global wrapper; it covers calls written lexically between
// DURING and END_HANDLER only. A helper function called from there that pops
// a frame pops a real one, so helpers never do.

// One host frame, left at most once. Only DURING makes these.
struct PIExceptionFrame_t {
    bool open;

    PIExceptionFrame_t() : open(false) {
        ASPushExceptionFrame();
        open = true;
    }
    ~PIExceptionFrame_t() { leave(); }
    PIExceptionFrame_t(const PIExceptionFrame_t&) = delete;
    PIExceptionFrame_t& operator=(const PIExceptionFrame_t&) = delete;

    void leave() {
        if (open) {
            open = false;
            ::ASPopExceptionFrame();
        }
    }
};

#define DURING                                                                 \
    {                                                                          \
        PIExceptionFrame_t piExceptionFrame_;                                  \
        try {                                                                  \
            [[maybe_unused]] auto ASPopExceptionFrame = [&piExceptionFrame_] { \
                piExceptionFrame_.leave();                                     \
            };

#define HANDLER                             \
    piExceptionFrame_.leave();              \
    }                                       \
    catch (const HostError& piHostError_) { \
        piExceptionFrame_.leave();          \
        [[maybe_unused]] auto ASPopExceptionFrame = [] {};

#define END_HANDLER \
    }               \
    }

// The code of the host error being handled; only between HANDLER and
// END_HANDLER.
#define ERRORCODE (piHostError_.code)
