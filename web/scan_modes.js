// What a scan is for, by name: the core's own table of its modes
// (quenlow_scan_modes), read when first asked, as core.ScanMode.
let scanModes = null;
Object.defineProperty(Module, 'ScanMode', {
  get() {
    if (scanModes === null) {
      const at = Module._quenlow_scan_modes();
      const heap = Module.HEAPU8;
      scanModes = Object.freeze(JSON.parse(new TextDecoder().decode(heap.subarray(at, heap.indexOf(0, at)))));
    }
    return scanModes;
  },
});
