#pragma once

// The allocation trap linked into every test binary that runs the audio callback (target
// kelmora_allocation_trap): memory taken or given back inside RealtimeCheck::Scope aborts the process
// with "allocation trap: <what> inside the audio callback".
namespace kelmora::test {

// Whether the C allocator (malloc, calloc, realloc, free) is trapped too, not only new and delete.
bool allocationTrapCoversMalloc();

}  // namespace kelmora::test
