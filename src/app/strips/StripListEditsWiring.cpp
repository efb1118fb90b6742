/*
 * Builds the strip list edits' collaborator set from the console's managers, storing the address
 * of each manager the console hands out; the set owns none of them.
 */
#include "app/strips/StripListEditsWiring.h"

#include "app/Console.h"
#include "platform/NotificationCenter.h"

StripEditsConsoleOnManagers::Collaborators stripEditsCollaborators(Console& console) {
    StripEditsConsoleOnManagers::Collaborators with;
    with.strips = &console.strips();
    with.engine = &console.engine();
    with.playback = &console.playback();
    with.history = &console.history();
    with.clientSlots = &console.clientSlots();
    with.link = &console.link();
    with.notifications = &console.notifications();
    return with;
}
