// kelmora_jack_signal: stands in for an audio device on a running JACK server, for trying the
// console without a sound card. Its capture channels play sines (channel k at 220 x (k + 1) Hz,
// or one constant level), its playback channels are measured and their peaks printed once a
// second.
//
//   kelmora_jack_signal [--name NAME] [--capture N] [--playback N] [--level L] [--seconds S]
#include "JackTestDevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string name = "kelmora_signal";
    int capture = 8, playback = 8, seconds = 0;
    float level = 0.0f;
    bool useLevel = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--name")
            name = value;
        else if (key == "--capture")
            capture = std::atoi(value);
        else if (key == "--playback")
            playback = std::atoi(value);
        else if (key == "--seconds")
            seconds = std::atoi(value);
        else if (key == "--level") {
            level = float(std::atof(value));
            useLevel = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    JackTestDevice device(name, capture, playback);
    if (!device.isOpen()) {
        std::fprintf(stderr, "no JACK server (JACK_DEFAULT_SERVER=%s)\n", std::getenv("JACK_DEFAULT_SERVER") ?: "");
        return 1;
    }
    for (int k = 0; k < capture; ++k) {
        if (useLevel)
            device.setLevel(k, level);
        else
            device.setSine(k, 220.0 * (k + 1), 0.25f);
    }
    for (int s = 0; seconds <= 0 || s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("periods %llu:", static_cast<unsigned long long>(device.periods()));
        for (int k = 0; k < playback; ++k) std::printf(" %.3f", device.peak(k));
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
