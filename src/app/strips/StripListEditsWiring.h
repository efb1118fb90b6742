#pragma once

#include "app/strips/StripListEdits.h"

class Console;

// The strip list edits' collaborators taken from the console's managers: its strip list, engine,
// replay, level history, client slots, client link and the default notification centre.
StripEditsConsoleOnManagers::Collaborators stripEditsCollaborators(Console& console);
