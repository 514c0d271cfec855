// The fuzz targets' defaults for AddressSanitizer; ASAN_OPTIONS still
// overrides them.
//
// allocator_release_to_os_interval_ms=-1: the allocator keeps the memory
// that runs have freed instead of handing it back to the system every five
// seconds and faulting it in page by page again. On this machine's virtual
// CPUs those faults held a long run to a third of the rate it starts at,
// and two fuzzers side by side to less. What the sanitizer finds is the same.
extern "C" const char* __asan_default_options() {
    return "allocator_release_to_os_interval_ms=-1";
}
