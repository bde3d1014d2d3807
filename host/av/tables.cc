// Putting the host's tables into the registry.

#include "host/av/av_internal.h"
#include "host/av/host_av.h"
#include "host/pde/host_pde.h"

namespace host::av {
namespace {

// Fetched at setup, used by nothing a plug-in here calls.
const PDSysFontHFT kPDSysFont = {.size = sizeof(PDSysFontHFT)};
const WinHFT kWin = {.size = sizeof(WinHFT)};

// The core table is handed over at load; it is in the registry too so that
// it can be fetched by name like the others.
constexpr const char* kCoreTableName = "Core";

}  // namespace

void installTables() {
    const struct {
        const char* name;
        const void* table;
    } tables[] = {
        {kCoreTableName, host::coreTable()},
        {APP_SUPPORT_HFT_NAME, host::appSupportTable()},
        {COS_HFT_NAME, host::pd::cosTable()},
        {PD_MODEL_HFT_NAME, host::pd::pdModelTable()},
        {PDF_EDIT_WRITE_HFT_NAME, host::pde::pdfEditWriteTable()},
        {PDF_EDIT_READ_HFT_NAME, host::pde::pdfEditReadTable()},
        {PD_SYS_FONT_HFT_NAME, &kPDSysFont},
        {PAGE_PDE_CONTENT_HFT_NAME, host::pde::pagePDEContentTable()},
        {APP_VIEW_HFT_NAME, appViewTable()},
        {WIN_HFT_NAME, &kWin},
    };
    auto& registry = host::TableRegistry::instance();
    for (const auto& t : tables) {
        registry.remove(t.name);
        registry.add(t.name, HFT_VERSION_4_0, t.table);
    }
    installWillSaveHook();
}

}  // namespace host::av
