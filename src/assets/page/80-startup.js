// ---- 3D start-up ----------------------------------------------------------------------------
// The model poll notices rebuilds by the GLB's modification time.
setInterval(() => loadCurrentGlb(false), 3000);
initViewer();
