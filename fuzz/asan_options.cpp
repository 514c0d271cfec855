// The fuzz targets' defaults for AddressSanitizer; ASAN_OPTIONS still
// overrides them.
//
// allocator_release_to_os_interval_ms=-1: the allocator keeps the memory
// that runs have freed instead of handing it back to the system every five
// seconds and faulting it in page by page again. On this machine's virtual
// CPUs those faults held a long run to a third of the rate it starts at,
// and two fuzzers side by side to less. What the sanitizer finds is the same.
//
// detect_stack_use_after_return=0: clang 16 turns the check on by default,
// clang 14 had it off. It puts frames on a heap of its own and sweeps that
// heap at every throw, and every run that reports a failure throws, most of
// a fuzzer's runs: the sweep took a tenth of a run. The fuzzers check what
// they checked under clang 14.
extern "C" const char* __asan_default_options() {
    return "allocator_release_to_os_interval_ms=-1:detect_stack_use_after_return=0";
}
