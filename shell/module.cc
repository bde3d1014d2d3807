// The plug-in module is the shell and the libraries it links; PlugInMain
// comes from shell/ and is the module's only export (exports.map).
