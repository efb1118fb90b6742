/*
 * One process-wide instance, built thread-safely on the first call.
 */
#include "audio/PlaybackManager.h"

PlaybackManager& PlaybackManager::sharedInstance() {
    static PlaybackManager instance;
    return instance;
}
