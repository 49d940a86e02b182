// GLib and GStreamer keep process-wide tables (interned strings, type and plugin registries)
// until exit. Full stacks let these suppressions name just those; without a sanitizer the
// two hooks are never called.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n"
         "leak:g_intern_string\n"
         "leak:gst_init_check\n";
}
