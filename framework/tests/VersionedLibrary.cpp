// A library that carries a version resource (VersionedLibrary.rc), for the
// tests of the Windows module seam. The export is an address inside it.
extern "C" __declspec(dllexport) int VersionedLibraryAnchor() { return 1; }
