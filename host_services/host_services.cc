// The process-wide host state. Every pointer starts null and is set once,
// at load, by PlugInMain and the setup procedure (entry/entry.cc), which
// fetches the tables through HostServicesFetch.
#include "host_services/host_services.h"

void* gModuleInstance = nullptr;
ASExtension gExtensionID = nullptr;

const CoreHFT* gCoreHFT = nullptr;
const AppSupportHFT* gAppSupportHFT = nullptr;
const CosHFT* gCosHFT = nullptr;
const PDModelHFT* gPDModelHFT = nullptr;
const PDFEditWriteHFT* gPDFEditWriteHFT = nullptr;
const PDFEditReadHFT* gPDFEditReadHFT = nullptr;
const PDSysFontHFT* gPDSysFontHFT = nullptr;
const PagePDEContentHFT* gPagePDEContentHFT = nullptr;
const AppViewHFT* gAppViewHFT = nullptr;
const WinHFT* gWinHFT = nullptr;

namespace {

// A table that is there but shorter than the layout this build knows would
// be called past its end; it counts as missing.
template <class Table>
bool fetchTable(const char* name, const Table** slot) {
    const auto* table =
        static_cast<const Table*>(ASExtensionMgrGetHFT(ASAtomFromString(name), kHostTableVersion));
    if (!table || table->size < sizeof(Table)) return false;
    *slot = table;
    return true;
}

// In this order, stopping at the first one missing: the host can tell from
// its requests which table the plug-in lacked.
bool fetchTables() {
    return fetchTable(APP_SUPPORT_HFT_NAME, &gAppSupportHFT) &&
           fetchTable(COS_HFT_NAME, &gCosHFT) && fetchTable(PD_MODEL_HFT_NAME, &gPDModelHFT) &&
           fetchTable(PDF_EDIT_WRITE_HFT_NAME, &gPDFEditWriteHFT) &&
           fetchTable(PDF_EDIT_READ_HFT_NAME, &gPDFEditReadHFT) &&
           fetchTable(PD_SYS_FONT_HFT_NAME, &gPDSysFontHFT) &&
           fetchTable(PAGE_PDE_CONTENT_HFT_NAME, &gPagePDEContentHFT) &&
           fetchTable(APP_VIEW_HFT_NAME, &gAppViewHFT) && fetchTable(WIN_HFT_NAME, &gWinHFT);
}

}  // namespace

bool HostServicesFetch(const PISDKData_V0200* sdk) {
    gExtensionID = sdk->extensionID;
    gCoreHFT = sdk->coreHFT;
    if (!gCoreHFT || gCoreHFT->size < sizeof(CoreHFT)) {
        gCoreHFT = nullptr;
        return false;
    }
    return fetchTables();
}
