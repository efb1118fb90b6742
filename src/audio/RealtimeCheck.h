#pragma once

// Marks the stretch of a thread that runs the audio callback, so a test build can trap what the
// callback must never do (allocate memory). The flag is per thread: a scope on the audio thread
// says nothing about the main thread.
namespace RealtimeCheck {

// Whether the calling thread is inside the audio callback now.
bool inAudioCallback();

// Sets the calling thread's flag for its lifetime (restoring the previous value).
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    bool previous_;
};

// Clears the calling thread's flag for its lifetime: for code that legitimately allocates while
// a scope is open (test checks that read results from inside a callback, for instance).
class Exemption {
public:
    Exemption();
    ~Exemption();
    Exemption(const Exemption&) = delete;
    Exemption& operator=(const Exemption&) = delete;

private:
    bool previous_;
};

}  // namespace RealtimeCheck
