// What a scan is for, named as the core's binding names it (ScanMode in
// binding.cpp), so that the scripts say a mode by its name: comes with the
// core, as core.ScanMode.
Module.ScanMode = Object.freeze({ rows: 0, text: 1, percent: 2, places: 3, aria2: 4 });
