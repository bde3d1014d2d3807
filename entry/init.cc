#include "entry/init.h"

#include "browser/browser.h"
#include "defs/spot_defs.h"
#include "entry/handlers.h"
#include "host_services/host_services.h"
#include "palette/palette.h"

namespace {

constexpr const char* kItemName = "TLVA:SpotColor";
constexpr const char* kUndoItemName = "TLVA:Undo";
constexpr const char* kRedoItemName = "TLVA:Redo";
// Appends: the host puts an item at or past the end of a menu last.
constexpr ASInt32 kMenuAppend = 9999;

// Adds the item `title` (named `name`) to `menu` with `command` as its
// execute procedure, then releases the menu. An item the host does not
// make leaves the menu without it.
void appendMenuItem(AVMenu menu, const char* title, AVExecuteProc command,
                    const char* name = kItemName) {
    AVMenuItem item = AVMenuItemNew(title, name, nullptr, false, '\0', 0, nullptr, gExtensionID);
    if (item) {
        AVMenuItemSetExecuteProc(item, ASCallbackCreateProto<AVExecuteProc>(command), nullptr);
        AVMenuAddMenuItem(menu, item, kMenuAppend);
        AVMenuItemRelease(item);
    }
    AVMenuRelease(menu);
}

}  // namespace

ASBool PluginInit() {
    // Both refusals come before anything is registered, so a host without
    // the menu leaves no trace of the plug-in.
    AVMenubar bar = AVAppGetMenubar();
    if (!bar) return false;
    AVMenu extensions = AVMenubarAcquireMenuByName(bar, "Extensions");
    if (!extensions) return false;
    appendMenuItem(extensions, "Telva Spot Colors", PaletteCommand);
    if (AVMenu about = AVMenubarAcquireMenuByName(bar, "AboutExtensions"))
        appendMenuItem(about, "Telva Spot Colors...", AboutCommand);
    // The palette's undo, also on its keys (Ctrl+Z, Ctrl+Shift+Z); a host
    // without an "Edit" menu has them on the keys alone.
    if (AVMenu edit = AVMenubarAcquireMenuByName(bar, "Edit")) {
        appendMenuItem(edit, "Undo Spot Colors", UndoCommand, kUndoItemName);
        if ((edit = AVMenubarAcquireMenuByName(bar, "Edit")))
            appendMenuItem(edit, "Redo Spot Colors", RedoCommand, kRedoItemName);
    }

    AVAppRegisterNotification(avAppFrontDocDidChange, gExtensionID,
                              ASCallbackCreateProto<AVAppFrontDocDidChangeProc>(FrontDocDidChange),
                              nullptr);
    AVAppRegisterNotification(
        pdDocWillPrintDocInPSComments, gExtensionID,
        ASCallbackCreateProto<PDDocWillPrintPSCommentsProc>(WillPrintPSComments), nullptr);
    AVAppRegisterNotification(pdDocWillSave, gExtensionID,
                              ASCallbackCreateProto<PDDocWillSaveProc>(WillSave), nullptr);
    AVAppRegisterNotification(avAppWillQuit, gExtensionID,
                              ASCallbackCreateProto<AVAppWillQuitProc>(WillQuit), nullptr);
    AVAppRegisterNotification(pdDocWantsInkReport, gExtensionID,
                              ASCallbackCreateProto<PDDocWantsInkReportProc>(WantsInkReport),
                              nullptr);
    // The palette stands below the browser and reaches it only through
    // what is installed here.
    PaletteSetBrowze(BrowserBrowze);
    spotDefsInstall();
    return PickToolInit();
}
