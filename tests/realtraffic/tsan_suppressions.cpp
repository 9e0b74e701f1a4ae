// The HTTP library of the web-service stand-in is a system library built without
// ThreadSanitizer: the acquire of its function-local statics (regular expressions that its
// pool threads build on first use) happens in code the sanitizer cannot see, so their first
// concurrent use reads as a race. The library's own races are not ours to find here; every
// frame of ours stays checked.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
