// The interface generation the module was built for, kept as a read-only
// string table that survives linking (on Windows the resource file qarsim.rc
// carries the same two strings).
#if defined(__GNUC__)
#define QARSIM_KEEP __attribute__((used, visibility("default")))
#else
#define QARSIM_KEEP
#endif

extern "C" {
QARSIM_KEEP extern const char QARSIM_STRING_TABLE[] = "100\tMATLAB R11 native\n"
                                                      "101\tnot inlined\n";
}
