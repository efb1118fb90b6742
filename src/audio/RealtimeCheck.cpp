/*
 * Keeps a per-thread flag that Scope sets and Exemption clears, each saving the old value and
 * restoring it on destruction, so nested and mixed scopes unwind to the enclosing state.
 */
#include "audio/RealtimeCheck.h"

namespace RealtimeCheck {

namespace {
thread_local bool tInCallback = false;
}

bool inAudioCallback() { return tInCallback; }

Scope::Scope() : previous_(tInCallback) { tInCallback = true; }
Scope::~Scope() { tInCallback = previous_; }

Exemption::Exemption() : previous_(tInCallback) { tInCallback = false; }
Exemption::~Exemption() { tInCallback = previous_; }

}  // namespace RealtimeCheck
