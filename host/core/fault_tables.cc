// The fault setting: counting copies of the host's tables, one thunk per
// entry, that raise a host error at a chosen call.
//
// Each copy starts as the real table and has every listed entry replaced
// by a thunk made from the entry's member pointer: the thunk counts the
// call, raises at the armed one through the host's own raise, and else
// forwards to the real entry. The lists below name every entry of every
// table in api/; a static_assert per table catches an entry added to a
// layout and not to its list. Left out on purpose, and so neither counted
// nor failed, are the core's ASPopExceptionFrame, ASGetExceptionErrorCode
// and ASRaise: they are how a plug-in handles an error (a frame is left in
// a destructor, where a throw ends the process), and the host promises
// they do not fail.
#include <map>
#include <memory>
#include <string>

#include "api/app_support_hft.h"
#include "api/av_hft.h"
#include "api/cos_hft.h"
#include "api/pd_model_hft.h"
#include "api/pde_hft.h"
#include "host/core/core_private.h"

namespace host {

namespace {

struct FaultState {
    bool enabled = false;
    long calls = 0;   // counted since the last arm
    long failAt = 0;  // the call that raises; 0: none
    bool struck = false;
};

FaultState& faults() {
    static FaultState& s = *new FaultState;
    return s;
}

void countCall() {
    FaultState& s = faults();
    ++s.calls;
    if (s.failAt != 0 && s.calls == s.failAt) {
        s.failAt = 0;
        s.struck = true;
        raise(hostErrGeneral);
    }
}

// The real table behind the counting copy of a table type.
template <class Table>
struct Real {
    static inline const Table* table = nullptr;
};

template <class Member>
struct Entry;
template <class Table, class R, class... Args>
struct Entry<R (*Table::*)(Args...)> {
    template <R (*Table::*member)(Args...)>
    static R thunk(Args... args) {
        countCall();
        return (Real<Table>::table->*member)(args...);
    }
};

template <auto member>
constexpr auto kThunk = &Entry<decltype(member)>::template thunk<member>;

// A counting copy of *real with the listed entries replaced; the entries
// left out of the list forward uncounted. `unlisted` says how many there
// are, so that the lists cannot fall behind the layouts.
template <class Table, size_t unlisted, auto... members>
std::unique_ptr<Table> countingCopy(const void* real) {
    static_assert(sizeof(Table) == sizeof(size_t) + (sizeof...(members) + unlisted) * sizeof(void*),
                  "every entry of the table is listed or counted as left out");
    Real<Table>::table = static_cast<const Table*>(real);
    auto copy = std::make_unique<Table>(*Real<Table>::table);
    ((copy.get()->*members = kThunk<members>), ...);
    return copy;
}

// Type-erased: a table kept alive and handed out as const void*.
struct Copy {
    const void* real = nullptr;
    std::shared_ptr<const void> table;
};

template <class Table, size_t unlisted, auto... members>
Copy makeCopy(const void* real) {
    return Copy{real, std::shared_ptr<const void>(countingCopy<Table, unlisted, members...>(real))};
}

Copy copyCore(const void* real) {
    using T = CoreHFT;
    return makeCopy<T, 3, &T::ASAtomFromString, &T::ASAtomExistsForString, &T::ASAtomGetString,
                    &T::ASCallbackCreate, &T::ASCallbackDestroy, &T::ASExtensionMgrGetHFT,
                    &T::ASPushExceptionFrame>(real);
}

Copy copyAppSupport(const void* real) {
    using T = AppSupportHFT;
    return makeCopy<T, 0, &T::ASGetErrorString, &T::ASFixedToCString, &T::ASStmRead, &T::ASStmWrite,
                    &T::ASStmClose, &T::ASMemStmRdOpen, &T::ASFileStmRdOpen, &T::ASFileStmWrOpen>(
        real);
}

Copy copyCos(const void* real) {
    using T = CosHFT;
    return makeCopy<T, 0, &T::CosObjGetType, &T::CosNewNull, &T::CosObjEqual, &T::CosObjIsIndirect,
                    &T::CosObjGetDoc, &T::CosObjDestroy, &T::CosNewInteger, &T::CosIntegerValue,
                    &T::CosNewFixed, &T::CosFixedValue, &T::CosNewBoolean, &T::CosBooleanValue,
                    &T::CosNewName, &T::CosNameValue, &T::CosNewString, &T::CosStringValue,
                    &T::CosNewDict, &T::CosDictGet, &T::CosDictPut, &T::CosDictRemove,
                    &T::CosDictKnown, &T::CosObjEnum, &T::CosNewArray, &T::CosArrayLength,
                    &T::CosArrayGet, &T::CosArrayPut, &T::CosNewStream, &T::CosStreamDict,
                    &T::CosStreamLength, &T::CosStreamOpenStm, &T::CosDocGetRoot>(real);
}

Copy copyPDModel(const void* real) {
    using T = PDModelHFT;
    return makeCopy<T, 0, &T::PDDocGetNumPages, &T::PDDocAcquirePage, &T::PDPageRelease,
                    &T::PDPageGetCosObj, &T::PDPageGetCosResources, &T::PDPageGetNumber,
                    &T::PDPageGetDoc, &T::PDDocGetCosDoc, &T::PDDocGetFlags, &T::PDDocSetFlags,
                    &T::PDDocClearFlags, &T::PDDocSave>(real);
}

Copy copyPagePDEContent(const void* real) {
    using T = PagePDEContentHFT;
    return makeCopy<T, 0, &T::PDPageAcquirePDEContent, &T::PDPageReleasePDEContent>(real);
}

Copy copyPDFEditRead(const void* real) {
    using T = PDFEditReadHFT;
    return makeCopy<T, 0, &T::PDEContentGetNumElems, &T::PDEContentGetElem, &T::PDEObjectGetType,
                    &T::PDEElementGetBBox, &T::PDEElementGetGState, &T::PDEElementIsAtPoint,
                    &T::PDETextGetNumRuns, &T::PDETextRunGetGState, &T::PDETextRunIsAtPoint,
                    &T::PDETextRunGetBBox, &T::PDEPathGetPaintOp, &T::PDEImageGetColorSpace,
                    &T::PDEContainerGetContent, &T::PDEColorSpaceGetName,
                    &T::PDEColorSpaceGetCosObj, &T::PDEFormGetContent>(real);
}

Copy copyAppView(const void* real) {
    using T = AppViewHFT;
    return makeCopy<
        T, 0, &T::AVAppGetVersion, &T::AVAppGetActiveDoc, &T::AVDocGetPDDoc, &T::AVDocGetPageView,
        &T::AVDocClearSelection, &T::AVPageViewGetPageNum, &T::AVPageViewGoTo,
        &T::AVPageViewGetFirstVisiblePageNum, &T::AVPageViewGetLastVisiblePageNum,
        &T::AVPageViewScrollToRect, &T::AVPageViewDrawNow, &T::AVPageViewDevicePointToPage,
        &T::AVPageViewPointToDevice, &T::AVPageViewRectToDevice, &T::AVPageViewSetPageNum,
        &T::AVGrafSelectCreate, &T::AVDocSetSelection, &T::AVAppGetMenubar,
        &T::AVMenubarAcquireMenuByName, &T::AVMenuRelease, &T::AVMenuItemNew,
        &T::AVMenuItemSetExecuteProc, &T::AVMenuAddMenuItem, &T::AVMenuItemRelease,
        &T::AVAppRegisterNotification, &T::AVAppUnregisterNotification, &T::AVAlertNote,
        &T::AVAlertConfirm, &T::AVSysBeep, &T::AVWindowNewFromPlatformThing, &T::AVWindowShow,
        &T::AVWindowHide, &T::AVWindowBringToFront, &T::AVWindowBecomeKey, &T::AVWindowGetFrame,
        &T::AVWindowSetFrame, &T::AVWindowDestroy, &T::AVAppRegisterForPageViewClicks,
        &T::AVAppUnregisterForPageViewClicks, &T::AVAppRegisterForPageViewAdjustCursor,
        &T::AVAppUnregisterForPageViewAdjustCursor, &T::AVSysGetCursor, &T::AVSysGetStandardCursor,
        &T::AVSysSetCursor, &T::AVDocSetPlateInks, &T::AVAppShowStatus>(real);
}

// Tables with no entry have nothing to count; the copy is the real one.
template <class Table>
Copy copyEmpty(const void* real) {
    static_assert(sizeof(Table) == sizeof(size_t));
    return Copy{real, std::shared_ptr<const void>(real, [](const void*) {})};
}

using CopyMaker = Copy (*)(const void*);

// Every table the host offers, by the name it is fetched under.
const std::map<std::string, CopyMaker>& makers() {
    static const auto& m = *new std::map<std::string, CopyMaker>{
        {"Core", copyCore},
        {APP_SUPPORT_HFT_NAME, copyAppSupport},
        {COS_HFT_NAME, copyCos},
        {PD_MODEL_HFT_NAME, copyPDModel},
        {PAGE_PDE_CONTENT_HFT_NAME, copyPagePDEContent},
        {PDF_EDIT_READ_HFT_NAME, copyPDFEditRead},
        {PDF_EDIT_WRITE_HFT_NAME, copyEmpty<PDFEditWriteHFT>},
        {APP_VIEW_HFT_NAME, copyAppView},
        {PD_SYS_FONT_HFT_NAME, copyEmpty<PDSysFontHFT>},
        {WIN_HFT_NAME, copyEmpty<WinHFT>},
    };
    return m;
}

// One counting copy per name, made again when the real table changes.
std::map<std::string, Copy>& copies() {
    static auto& m = *new std::map<std::string, Copy>;
    return m;
}

}  // namespace

void faultsEnable() { faults().enabled = true; }

void faultsDisable() {
    faultsArm(0);
    faults().enabled = false;
}

bool faultsEnabled() { return faults().enabled; }

void faultsArm(long n) {
    FaultState& s = faults();
    s.calls = 0;
    s.failAt = n > 0 ? n : 0;
    s.struck = false;
}

long faultsCalls() { return faults().calls; }

bool faultsStruck() { return faults().struck; }

const void* countingTable(const std::string& name, const void* real) {
    if (!faults().enabled || !real) return real;
    auto maker = makers().find(name);
    // A table of a layout this file does not know (a test's own) goes
    // out as it is.
    if (maker == makers().end()) return real;
    Copy& copy = copies()[name];
    if (copy.real != real) copy = maker->second(real);
    return copy.table.get();
}

const CoreHFT* pluginCoreTable() {
    return static_cast<const CoreHFT*>(countingTable("Core", coreTable()));
}

}  // namespace host
