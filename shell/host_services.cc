// The process-wide host state. Every pointer starts null and is set once,
// at load, by PlugInMain and the setup procedure (entry.cc).
#include "shell/host_services.h"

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
