// The plug-in module is the entry and the libraries it links; PlugInMain
// comes from entry/ and is the module's only export (exports.map).
